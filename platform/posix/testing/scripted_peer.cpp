/*
 * Stores each write the port finishes as a numbered request and schedules its scripted answer as
 * input on the same line.
 */
#include "scripted_peer.h"

namespace kv::posix {

ScriptedPeer::ScriptedPeer(VirtualLine& line) : line_(line) { line_.AttachPeer(this); }

ScriptedPeer::~ScriptedPeer() { line_.AttachPeer(nullptr); }

ScriptedPeer& ScriptedPeer::AnswerRequest(int request, Answer answer) {
  answers_[request] = std::move(answer);
  return *this;
}

void ScriptedPeer::OnReceive(std::span<const BYTE> bytes, Micros time) {
  requests_.push_back(Request{{bytes.begin(), bytes.end()}, time});
  // The request just stored makes size() its number, counting from 1; one without a scripted
  // answer is still recorded.
  const auto found = answers_.find(static_cast<int>(requests_.size()));
  if (found == answers_.end()) return;
  const Answer& a = found->second;
  if (a.chunk == 0)
    line_.Deliver(a.bytes, time + a.delay, a.lineErrors);
  else
    line_.DeliverChunks(a.bytes, time + a.delay, a.chunk, a.interval, a.lineErrors);
}

}  // namespace kv::posix
