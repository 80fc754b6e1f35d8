/*
 * Appends a record for each call and fills in its outcome later if the call was pending. Add
 * returns the record's index, which the caller keeps and hands to Complete; Count and Of scan the
 * records in call order.
 */
#include "call_log.h"

#include <algorithm>

namespace kv::posix {

std::size_t CallLog::Add(Call call, Micros time, DWORD argument, DWORD result, DWORD transferred) {
  // A call that did not stay pending has its completion error and time set here, so it needs no
  // Complete.
  const bool finished = result != ERROR_IO_PENDING;
  records_.push_back(CallRecord{call, time, argument, result, transferred,
                                finished ? result : ERROR_IO_PENDING,
                                finished ? time : kForever});
  return records_.size() - 1;
}

void CallLog::Complete(std::size_t index, Micros time, DWORD error, DWORD transferred) {
  if (index >= records_.size()) return;  // the log was cleared meanwhile
  records_[index].completedAt = time;
  records_[index].completionError = error;
  records_[index].transferred = transferred;
}

std::size_t CallLog::Count(Call call) const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(),
                    [call](const CallRecord& r) { return r.call == call; }));
}

std::vector<CallRecord> CallLog::Of(Call call) const {
  std::vector<CallRecord> matching;
  for (const CallRecord& r : records_)
    if (r.call == call) matching.push_back(r);
  return matching;
}

}  // namespace kv::posix
