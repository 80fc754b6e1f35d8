// A peer for a virtual line that answers requests from a script: "after the
// 2nd request, 20 bytes in chunks of 10 every 15 ms, starting 5 ms after the
// request has left the line". A request is one completed write.
// Single-threaded, like the virtual line it answers on.
//
//   ScriptedPeer peer(line);
//   peer.AnswerRequest(1, {.bytes = {0xE5}, .delay = 3000});
//   peer.AnswerRequest(2, {.bytes = reply, .delay = 5000, .chunk = 10, .interval = 15000});
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "virtual_line.h"

namespace kv::posix {

class ScriptedPeer final : public LinePeer {
 public:
  struct Answer {
    std::vector<BYTE> bytes;
    Micros delay = 0;       // from the moment the request has left the line
    std::size_t chunk = 0;  // 0: all bytes arrive together
    Micros interval = 0;    // between chunks
    DWORD lineErrors = 0;   // CE_* flags every byte of the answer arrives with
  };

  struct Request {
    std::vector<BYTE> bytes;
    Micros time;  // when its last byte left the port
  };

  // Attaches itself to `line`.
  explicit ScriptedPeer(VirtualLine& line);
  ~ScriptedPeer() override;

  // Answers the `request`-th request (counting from 1) with `answer`.
  ScriptedPeer& AnswerRequest(int request, Answer answer);

  const std::vector<Request>& requests() const { return requests_; }

  void OnReceive(std::span<const BYTE> bytes, Micros time) override;

 private:
  VirtualLine& line_;
  std::map<int, Answer> answers_;
  std::vector<Request> requests_;
};

}  // namespace kv::posix
