// Formats one "[net]" line and hands it to the connection's callback (any thread).
#pragma once

namespace net {

class INetCallback;

void netLog(INetCallback* callback, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace net
