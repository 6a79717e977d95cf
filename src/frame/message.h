#pragma once
// The message envelope: a 24-byte header of six 32-bit words plus an optional payload.
#include <cstdint>

namespace quorvane {

// Message kinds (header tag values).
enum MessageTag : int32_t {
  NODE_COUNT_MESSAGE = 300,
  TEST_ANSWER_MESSAGE = 0x1000,
  TEST_MESSAGE = 0x2000,
  END_MESSAGE = 0x3000,
  NEW_JOB_MESSAGE = 0x5000,
  PRINT_MESSAGE = 0x7000,
  WORK_MESSAGE = 0x8000,
  NO_WORK_MESSAGE = 0x9000,
  WORK_REQUEST_MESSAGE = 0xA000,
  READY_MESSAGE = 0xB000,
  NEW_SEARCH_MESSAGE = 0xC000,
  RESULT_MESSAGE = 0xD000,
  STOP_MESSAGE = 0xE000,
  // No process of this program sends the three table requests (every process keeps its own table),
  // so no TABLE_ANSWER_MESSAGE comes back either; the kinds and their handlers stay so that a peer
  // that does send them is served.
  TABLE_STORE_MESSAGE = 0xF014,
  TABLE_STORE_SECOND_MESSAGE = 0x10000,
  TABLE_PROBE_MESSAGE = 0x11000,
  TABLE_ANSWER_MESSAGE = 0x12000,
  WORK_REFUSED_MESSAGE = 0x13000,  // work its receiver could not take, back to the giver
  BOUND_MESSAGE = 0x14000,         // a father's raised bound, to the holders of its moves
  TABLE_STORES_MESSAGE = 0x15000,  // several table stores in one message
  TABLE_SIZE_MESSAGE = 0x16000,    // the table size every process is to hold
  SEARCH_END_MESSAGE = 0x17000,    // the master has answered a search; no payload
};

// Travels as six little-endian 32-bit words; encoded and decoded word by word by the communicator.
struct MessageHeader {
  int32_t tag;
  int32_t length;       // payload bytes after the header
  int32_t source;       // sender's rank
  int32_t destination;  // receiver's rank
  int32_t workId;       // filled by STOP_MESSAGE only
  // Filled by STOP_MESSAGE, by the acknowledgement of NEW_SEARCH_MESSAGE, by SEARCH_END_MESSAGE
  // (the search's first searchId) and by the master's NODE_COUNT_MESSAGE (the same).
  int32_t searchId;
};
constexpr int MESSAGE_HEADER_BYTES = 24;

// Byte offsets of the header words.
namespace header_layout {
constexpr int TAG = 0;
constexpr int LENGTH = 4;
constexpr int SOURCE = 8;
constexpr int DESTINATION = 12;
constexpr int WORK_ID = 16;
constexpr int SEARCH_ID = 20;
static_assert(SEARCH_ID + 4 == MESSAGE_HEADER_BYTES);
}  // namespace header_layout

// In-memory record: link, header, payload pointer (null when length is 0). A sender fills one of
// its own and keeps ownership of it and of its payload.
struct Message {
  Message* next = nullptr;
  MessageHeader header{};
  uint8_t* data = nullptr;
};

}  // namespace quorvane
