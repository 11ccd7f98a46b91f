// The orders in which the messages of one area are written: as they
// arrived, by subject (one reply prefix set aside) and then date, or by date
// alone. Equal keys keep their arrival order.
#ifndef VANDRY_MESSAGE_MESSAGE_ORDER_H_
#define VANDRY_MESSAGE_MESSAGE_ORDER_H_

#include <string_view>
#include <vector>

#include "message/message.h"

enum SortOrder : int { kArrivalOrder = 0, kSubjectOrder = 1, kTimeOrder = 2 };

// The messages of list in the order they are to be written.
std::vector<Message*> orderMessages(std::vector<Message>& list, int sortOrder);

// The subject with one reply prefix ("Re: ", "Re^2: ", "RE[3]: " ...) removed.
std::string_view subjectKey(std::string_view subject);

#endif  // VANDRY_MESSAGE_MESSAGE_ORDER_H_
