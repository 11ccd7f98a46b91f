#include "message/message_window.h"

MessageWindow::MessageWindow(uint32_t windowSize, uint32_t areaTableSize)
    : areaTable_(areaTableSize), partTable_(5), windowSize_(windowSize),
      areaTableSize_(areaTableSize) {}

void MessageWindow::reset(uint32_t areaTableSize) {
  if (areaTableSize != 0) areaTableSize_ = areaTableSize;
  areaTable_ = TextHashTable<MessageList>(areaTableSize_);
  partTable_ = TextHashTable<MessageList>(5);
  heldCount_ = 0;
}

int MessageWindow::readPacket(InputStream&, PacketWriter&, RegionList&) { return 0; }
int MessageWindow::flushAll(PacketWriter&) { return 0; }
