/*
 * Checks subjectKey on a table. The R and E may be in any case, the colon must begin within the
 * first six characters, only one prefix is removed, and subjects with the colon later or without
 * the R-E start stay unchanged.
 */
#include "message/message_order.h"

#include <gtest/gtest.h>

namespace {

TEST(SubjectKeyTest, RemovesOneReplyPrefix) {
  struct Case {
    const char* subject;
    const char* key;
  } cases[] = {{"Re: Hello", "Hello"},         {"RE: hello", "hello"},
               {"Re^2: Hello", "Hello"},       {"Re[12]: Hello", "Re[12]: Hello"},
               {"Reply: x", "x"},              {"Re: Re: x", "Re: x"},
               {"Hello", "Hello"},             {"Re", "Re"},
               {"rE: a", "a"},                 {"Subject: Re: x", "Subject: Re: x"}};
  for (const Case& c : cases) EXPECT_EQ(subjectKey(c.subject), c.key) << c.subject;
}

}  // namespace
