#include "master/chess_master.h"

namespace quorvane {

void ChessMaster::HandleMessage(Communicator&, Message&) {}

}  // namespace quorvane
