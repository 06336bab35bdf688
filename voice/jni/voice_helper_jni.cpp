// The native method of the app's Java helper class com.riverrun.voice.VoiceHelper:
//
//   static native int nativeChangePcmToAmrAndSave(String input, String output);
//
// Converts the raw PCM file `input` into the AMR file `output` and returns 0 on success, 1 on
// failure (a null path, or one holding a NUL character, included). The paths are handed over
// as standard UTF-8: JNI's own string bytes are "modified" UTF-8, which spells characters
// beyond the BMP as two three-byte surrogates and would name another file.
#include <jni.h>

#include <exception>
#include <string>
#include <vector>

#include "voice/amr_conversion.h"

namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// OUT: `path`. False for a null string and for one holding U+0000, which would cut the path
// short and name another file. An unpaired surrogate becomes U+FFFD.
bool toUtf8(JNIEnv* env, jstring text, std::string& path) {
  if (!text) return false;
  jsize n = env->GetStringLength(text);
  std::vector<jchar> units(static_cast<std::size_t>(n));
  if (n > 0) env->GetStringRegion(text, 0, n, units.data());
  path.clear();
  for (jsize i = 0; i < n; ++i) {
    char32_t c = units[i];
    if (c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(path, c);
  }
  return true;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_riverrun_voice_VoiceHelper_nativeChangePcmToAmrAndSave(
    JNIEnv* env, jclass, jstring input, jstring output) {
  // Nothing may unwind into the JVM: a path too long to copy is a failure like any other.
  try {
    std::string in;
    std::string out;
    if (!toUtf8(env, input, in) || !toUtf8(env, output, out)) return 1;
    return voice::convertPcmFileToAmr(in.c_str(), out.c_str());
  } catch (const std::exception&) {
    return 1;
  }
}
