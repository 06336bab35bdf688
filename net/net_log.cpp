#include "net/net_log.h"

#include <cstdarg>
#include <cstdio>

#include "net/i_net_callback.h"

namespace net {

void netLog(INetCallback* callback, const char* format, ...) {
  if (callback == nullptr) return;
  // A buffer per call: worker threads and the main thread may log at the same time.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  callback->log(text);
}

}  // namespace net
