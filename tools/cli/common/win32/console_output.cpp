#include "tools/cli/common/console_output.h"

#include <windows.h>

#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

#include "tools/cli/common/utf8_text.h"

namespace kv::cli {
namespace {

// A stream buffer that hands whole UTF-8 text to WriteConsoleW as UTF-16, so
// the console shows it whatever its output code page, and leaves that code
// page as the user set it.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + kSize); }
  ~ConsoleBuffer() override { Write(); }

 protected:
  int_type overflow(int_type c) override {
    if (!Write()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Write() ? 0 : -1; }

 private:
  // Writes what is whole and keeps the start of an unfinished sequence.
  bool Write() {
    const std::size_t length = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t whole = WholeUtf8Length(pbase(), length);
    bool written = true;
    if (whole > 0) {
      const int count = MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(whole), nullptr, 0);
      wide_.resize(static_cast<std::size_t>(count));
      MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(whole), wide_.data(), count);
      const wchar_t* next = wide_.data();
      DWORD left = static_cast<DWORD>(count);
      while (left > 0 && written) {
        DWORD done = 0;
        written = WriteConsoleW(console_, next, left, &done, nullptr) && done > 0;
        next += done;
        left -= done;
      }
    }
    const std::size_t rest = length - whole;
    std::memmove(buffer_, buffer_ + whole, rest);
    setp(buffer_, buffer_ + kSize);
    pbump(static_cast<int>(rest));
    return written;
  }

  static constexpr std::size_t kSize = 1024;
  HANDLE console_;
  char buffer_[kSize];
  std::vector<wchar_t> wide_;
};

// One standard stream bound to the console while a ConsoleOutput lives.
struct Rebound {
  Rebound(std::ostream& stream, HANDLE console) : stream(stream), buffer(console) {
    stream.flush();
    original = stream.rdbuf(&buffer);
  }
  ~Rebound() {
    stream.flush();
    stream.rdbuf(original);
  }
  std::ostream& stream;
  ConsoleBuffer buffer;
  std::streambuf* original = nullptr;
};

// The handle when it is a console (not a file, a pipe or nothing).
HANDLE ConsoleHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

}  // namespace

struct ConsoleOutput::Streams {
  std::unique_ptr<Rebound> out;
  std::unique_ptr<Rebound> err;
};

ConsoleOutput::ConsoleOutput() : streams_(std::make_unique<Streams>()) {
  if (HANDLE console = ConsoleHandle(STD_OUTPUT_HANDLE)) {
    streams_->out = std::make_unique<Rebound>(std::cout, console);
  }
  if (HANDLE console = ConsoleHandle(STD_ERROR_HANDLE)) {
    streams_->err = std::make_unique<Rebound>(std::cerr, console);
  }
}

ConsoleOutput::~ConsoleOutput() = default;

}  // namespace kv::cli
