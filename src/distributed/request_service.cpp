#include "distributed/request_service.h"

#include "distributed/table_handlers.h"
#include "distributed/work_giving.h"

namespace quorvane {

void ServeUrgentMessages(const HandlerContext& context) {
  Communicator& communicator = *context.communicator;
  communicator.Poll();
  Message* message = nullptr;
  while (communicator.NextMessageWithTag(WORK_REQUEST_MESSAGE, message)) {
    if (context.counters != nullptr) ++context.counters->requestsAnsweredEarly;
    GiveWork(context, message->header.source);
    communicator.Release(message);
  }
  while (communicator.NextMessageWithTag(TABLE_STORE_MESSAGE, message)) {
    HandleTableStore(context, *message);
    communicator.Release(message);
  }
}

}  // namespace quorvane
