/*
 * Turns a crash dump into a text report on standard output. show loads the whole file into a Dump,
 * checks the header and exception record, and collects the crashing thread's registers and saved
 * stack in a Walk. walkStack then gives libdwfl the recorded modules and lets it unwind, with the
 * callbacks here serving registers and memory from the Walk instead of a live process. Registers,
 * stack and modules must all be gathered before the walk starts. A missing header, exception
 * record or register context ends the command with a failure, while missing modules, threads or
 * app lines only shorten the report.
 */
#include "tools/rrtool/crash_command.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/crash/minidump_format.h"
#include "tools/rrtool/command.h"

namespace rrtool {
namespace {

const char kCrashUsage[] =
    "usage: rrtool crash show FILE\n"
    "Prints a crash dump written by the game: the signal and fault address, the crashing\n"
    "thread's registers, a stack walk resolved against the modules (function names where the\n"
    "module files on this machine have symbols), the modules, and the app's version and last\n"
    "log lines. Exits with status 1 when FILE is not a readable crash dump.\n";

// Bounds the walk, since a damaged stack can make unwinding go on without reaching an end.
constexpr int kMaxFrames = 64;

struct ModuleInfo {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::string path;
  std::string build_id;  // hex
};

// A dump read into memory; every offset taken from the file is checked before it is used.
class Dump {
 public:
  explicit Dump(std::string bytes) : bytes_(std::move(bytes)) {}

  // Compares by subtraction because rva + size could wrap around and pass. With 100 bytes loaded,
  // rva 90 and size 10 fit, while size 11 does not. The first test keeps the subtraction from
  // going below zero.
  bool at(std::uint64_t rva, std::uint64_t size) const {
    return rva <= bytes_.size() && size <= bytes_.size() - rva;
  }
  template <typename T>
  bool read(std::uint64_t rva, T* out) const {
    // On failure *out keeps its old value, which show relies on for its default processor
    // architecture. The copy through memcpy also allows offsets that are not aligned for T.
    if (!at(rva, sizeof(T))) return false;
    std::memcpy(out, bytes_.data() + rva, sizeof(T));
    return true;
  }
  // Does no check of its own: callers first pass the range through at(), or get it from stream(),
  // which has done so.
  const char* data(std::uint64_t rva) const { return bytes_.data() + rva; }

  // OUT: location of the first stream of `type`.
  bool stream(std::uint32_t type, app::MdLocation* out) const {
    app::MdHeader header;
    if (!read(0, &header)) return false;
    // The count comes from the file, so the loop is capped at 4096 entries and also stops at the
    // first entry that runs past the end.
    for (std::uint32_t i = 0; i < header.stream_count && i < 4096; ++i) {
      app::MdDirectory entry;
      if (!read(header.stream_directory_rva + std::uint64_t(i) * sizeof(entry), &entry)) break;
      // An entry whose data lies partly outside the file is passed over, so a caller may use the
      // whole returned range.
      if (entry.stream_type == type && at(entry.location.rva, entry.location.data_size)) {
        *out = entry.location;
        return true;
      }
    }
    return false;
  }

  // Reads a 32-bit length in bytes followed by UTF-16 little-endian text, and converts it to
  // UTF-8. Returns false and leaves *out alone when the text does not fit in the file; an odd last
  // byte is ignored.
  bool string(std::uint32_t rva, std::string* out) const {
    std::uint32_t length = 0;
    if (!read(rva, &length) || !at(rva + 4ull, length)) return false;
    out->clear();
    const char* p = data(rva + 4ull);
    for (std::uint32_t i = 0; i + 1 < length; i += 2) {
      std::uint32_t c = std::uint8_t(p[i]) | (std::uint32_t(std::uint8_t(p[i + 1])) << 8);
      // Characters above U+FFFF take two units. For D83D DE00, 0x3D << 10 gives 0xF400, the low
      // unit adds 0x200, and with 0x10000 the result is U+1F600. The extra i += 2 steps over the
      // second unit.
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
        std::uint32_t lo = std::uint8_t(p[i + 2]) | (std::uint32_t(std::uint8_t(p[i + 3])) << 8);
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
      // UTF-8 takes one to four bytes by value: U+00E9 falls in the second range and becomes C3
      // A9.
      if (c < 0x80) {
        *out += char(c);
      } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
      } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
      }
    }
    return true;
  }

 private:
  std::string bytes_;
};

const char* signalName(std::uint32_t sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// Reads the module list: a 32-bit count followed by fixed-size records. A dump without the list
// gives an empty vector, and a list cut short gives the modules read so far.
std::vector<ModuleInfo> readModules(const Dump& dump) {
  std::vector<ModuleInfo> modules;
  app::MdLocation loc;
  std::uint32_t count = 0;
  if (!dump.stream(app::kMdModuleListStream, &loc) || !dump.read(loc.rva, &count)) return modules;
  // count is unchecked file data; the failing read below is what stops a count larger than the
  // list.
  for (std::uint32_t i = 0; i < count; ++i) {
    app::MdModule raw;
    if (!dump.read(loc.rva + 4ull + std::uint64_t(i) * sizeof(raw), &raw)) break;
    ModuleInfo m;
    m.base = raw.base_of_image;
    m.size = raw.size_of_image;
    // When the name cannot be read the path stays empty and the module is still listed with its
    // address range.
    dump.string(raw.module_name_rva, &m.path);
    std::uint32_t signature = 0;
    if (raw.cv_record.data_size >= 4 && dump.read(raw.cv_record.rva, &signature) &&
        signature == app::kMdCvSignatureElf && dump.at(raw.cv_record.rva, raw.cv_record.data_size)) {
      const char* id = dump.data(raw.cv_record.rva + 4ull);
      // The record holds a 4-byte signature and then the build ID, so a 24-byte record yields 20
      // bytes, or 40 hex digits. The sum b + 4 avoids subtracting from a small size, and at most
      // 64 bytes are taken.
      for (std::uint32_t b = 0; b + 4 < raw.cv_record.data_size + 0u && b < 64; ++b) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", std::uint8_t(id[b]));
        m.build_id += hex;
      }
    }
    modules.push_back(m);
  }
  return modules;
}

// ---- the stack walk: elfutils unwinds from the saved registers over the saved stack ----

struct Walk {
  std::uint32_t tid = 0;
  std::vector<Dwarf_Word> regs;  // in DWARF numbering, from register 0
  Dwarf_Word pc = 0;
  std::uint64_t stack_start = 0;
  std::string stack;
  Dwfl* dwfl = nullptr;
  int frames = 0;
};

// Lists exactly one thread. The first call finds *thread_arg null, stores the Walk there and
// returns its id; the next call finds it set and returns 0, which ends the list. The stored
// pointer is what initialRegisters later receives.
pid_t nextThread(Dwfl*, void* arg, void** thread_arg) {
  if (*thread_arg) return 0;
  *thread_arg = arg;
  return static_cast<pid_t>(static_cast<Walk*>(arg)->tid);
}

// Serves the unwinder's memory reads from the saved stack. The whole word must lie inside it: with
// a start of 0x1000 and 0x100 bytes saved, 0x10F8 is the last address that works. Returning false
// for other addresses stops the unwinder from using made-up values.
bool readMemory(Dwfl*, Dwarf_Addr addr, Dwarf_Word* result, void* arg) {
  const Walk* w = static_cast<const Walk*>(arg);
  if (addr < w->stack_start || addr - w->stack_start + sizeof(*result) > w->stack.size()) {
    return false;
  }
  std::memcpy(result, w->stack.data() + (addr - w->stack_start), sizeof(*result));
  return true;
}

bool initialRegisters(Dwfl_Thread* thread, void* arg) {
  const Walk* w = static_cast<const Walk*>(arg);
  // The index in regs is taken as the DWARF register number, starting from 0, so show must fill
  // the vector in that order.
  return dwfl_thread_state_registers(thread, 0, static_cast<unsigned>(w->regs.size()),
                                     w->regs.data());
}

// Returns the name unchanged when it is not a mangled C++ name, as with main. The demangler
// allocates its result with malloc, hence the free, which accepts null.
std::string demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

// Prints one line for a frame, adding the module, symbol and source line as far as each is found.
// activation is true when pc is the instruction the thread was at and not a return address.
void printFrame(Walk& w, Dwarf_Addr pc, bool activation) {
  // A return address points after the call; look up the call itself.
  const Dwarf_Addr lookup = activation ? pc : pc - 1;
  Dwfl_Module* mod = dwfl_addrmodule(w.dwfl, lookup);
  std::fprintf(out(), "  #%-2d 0x%016" PRIx64, w.frames, static_cast<std::uint64_t>(pc));
  if (mod) {
    Dwarf_Addr start = 0;
    const char* modname = dwfl_module_info(mod, nullptr, &start, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    // The offset is that of the lookup address, so for a caller's frame it is one less than the
    // printed pc minus the module start. It is the value to give a symbol tool to land in the
    // call.
    std::fprintf(out(), " %s+0x%" PRIx64, modname ? modname : "?",
                 static_cast<std::uint64_t>(lookup - start));
    GElf_Off offset = 0;
    GElf_Sym sym;
    if (const char* name =
            dwfl_module_addrinfo(mod, lookup, &offset, &sym, nullptr, nullptr, nullptr)) {
      std::fprintf(out(), " %s+0x%" PRIx64, demangled(name).c_str(),
                   static_cast<std::uint64_t>(offset));
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, lookup)) {
      int lineno = 0;
      if (const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr)) {
        std::fprintf(out(), " (%s:%d)", file, lineno);
      }
    }
  }
  std::fputc('\n', out());
  ++w.frames;
}

// Called by libdwfl from the innermost frame outwards. A pc that is unknown or zero ends the walk,
// and so does the line that brings the count to kMaxFrames, making #63 the last possible frame.
int onFrame(Dwfl_Frame* frame, void* arg) {
  Walk& w = *static_cast<Walk*>(arg);
  Dwarf_Addr pc = 0;
  bool activation = false;
  if (!dwfl_frame_pc(frame, &pc, &activation) || pc == 0) return DWARF_CB_ABORT;
  printFrame(w, pc, activation);
  return w.frames >= kMaxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

// Prints the stack, borrowing w for the length of the session; w.dwfl is no longer valid once this
// returns.
void walkStack(Walk& w, const std::vector<ModuleInfo>& modules) {
  // Both callback tables are static because libdwfl keeps pointers to them instead of copies.
  static const Dwfl_Callbacks callbacks = {
      dwfl_build_id_find_elf, dwfl_standard_find_debuginfo, dwfl_offline_section_address,
      nullptr};
  static const Dwfl_Thread_Callbacks thread_callbacks = {
      nextThread, nullptr, readMemory, initialRegisters, nullptr, nullptr};
  w.dwfl = dwfl_begin(&callbacks);
  if (!w.dwfl) return;
  dwfl_report_begin(w.dwfl);
  for (const ModuleInfo& m : modules) {
    // Modules are reported under their last path component, which is the name printFrame shows:
    // /usr/lib/libc.so becomes libc.so.
    const std::size_t slash = m.path.rfind('/');
    const std::string name = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
    // Files missing or changed on this machine are left out; their frames show no name.
    dwfl_report_elf(w.dwfl, name.c_str(), m.path.c_str(), -1, m.base, false);
  }
  dwfl_report_end(w.dwfl, nullptr, nullptr);
  // Must follow the module report: with no ELF file passed, libdwfl works out the architecture
  // from the reported modules. The thread id also stands in as the process id, as no live process
  // is involved.
  if (dwfl_attach_state(w.dwfl, nullptr, static_cast<pid_t>(w.tid), &thread_callbacks, &w)) {
    dwfl_getthread_frames(w.dwfl, static_cast<pid_t>(w.tid), onFrame, &w);
  }
  // Reached with no frames when attaching or the first unwind step fails, for instance because no
  // module file exists on this machine.
  if (w.frames == 0) printFrame(w, w.pc, true);  // at least where it stopped
  dwfl_end(w.dwfl);
}

// Prints the whole report. The checks below run before output starts, except the one for
// registers, which comes after the signal lines.
int show(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rrtool crash: cannot read %s\n", path);
    return kFailed;
  }
  Dump dump{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  app::MdHeader header;
  app::MdLocation exception_loc;
  app::MdExceptionStream exception;
  // The checks run in order, each using what the one before it read; a file that is too short
  // fails the first.
  if (!dump.read(0, &header) || header.signature != app::kMdSignature ||
      !dump.stream(app::kMdExceptionStream, &exception_loc) ||
      !dump.read(exception_loc.rva, &exception)) {
    std::fprintf(stderr, "rrtool crash: %s is not a crash dump\n", path);
    return kFailed;
  }
  const app::MdException& e = exception.exception_record;
  std::fprintf(out(), "signal: %s (%u), code %d\n", signalName(e.exception_code),
               e.exception_code, static_cast<int>(e.exception_flags));
  std::fprintf(out(), "fault address: 0x%016" PRIx64 "\n", e.exception_address);
  if (e.number_parameters >= 1 && e.exception_information[0] == app::kMdUncaughtException) {
    std::fputs("uncaught C++ exception (see the app lines below)\n", out());
  }

  Walk w;
  w.tid = exception.thread_id;
  app::MdLocation sys_loc;
  app::MdSystemInfo sys{};
  // Set before the read so that a dump with no readable system information is taken as x86-64.
  sys.processor_architecture = app::kMdCpuArchitectureAmd64;
  if (dump.stream(app::kMdSystemInfoStream, &sys_loc)) dump.read(sys_loc.rva, &sys);
  struct Reg {
    std::string name;
    std::uint64_t value;
  };
  // Kept apart from w.regs: this list is in reading order with names, while w.regs must follow
  // DWARF numbering. On x86-64, rbx is second here but fourth there.
  std::vector<Reg> shown;
  const app::MdLocation& ctx = exception.thread_context;
  if (sys.processor_architecture == app::kMdCpuArchitectureArm) {
    app::MdContextArm c;
    // Both tests are needed: the recorded size must cover the structure, and the structure must
    // lie inside the file.
    if (ctx.data_size < sizeof(c) || !dump.read(ctx.rva, &c)) {
      std::fprintf(stderr, "rrtool crash: %s holds no register context\n", path);
      return kFailed;
    }
    // DWARF numbering of 32-bit ARM: r0..r15.
    for (int i = 0; i < 16; ++i) {
      static const char* const kNames[16] = {"r0", "r1", "r2",  "r3",  "r4", "r5",
                                             "r6", "r7", "r8",  "r9",  "r10", "fp",
                                             "ip", "sp", "lr",  "pc"};
      shown.push_back({kNames[i], c.iregs[i]});
      w.regs.push_back(c.iregs[i]);
    }
    shown.push_back({"cpsr", c.cpsr});
    w.pc = c.iregs[15];
  } else {
    app::MdContextAmd64 c;
    if (ctx.data_size < sizeof(c) || !dump.read(ctx.rva, &c)) {
      std::fprintf(stderr, "rrtool crash: %s holds no register context\n", path);
      return kFailed;
    }
    shown = {{"rax", c.rax}, {"rbx", c.rbx}, {"rcx", c.rcx}, {"rdx", c.rdx}, {"rsi", c.rsi},
             {"rdi", c.rdi}, {"rbp", c.rbp}, {"rsp", c.rsp}, {"r8", c.r8},   {"r9", c.r9},
             {"r10", c.r10}, {"r11", c.r11}, {"r12", c.r12}, {"r13", c.r13}, {"r14", c.r14},
             {"r15", c.r15}, {"rip", c.rip}, {"eflags", c.eflags}};
    // DWARF numbering of x86-64: rax rdx rcx rbx rsi rdi rbp rsp r8..r15, return address.
    w.regs = {c.rax, c.rdx, c.rcx, c.rbx, c.rsi, c.rdi, c.rbp, c.rsp, c.r8,
              c.r9,  c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
    w.pc = c.rip;
  }
  std::fprintf(out(), "thread %u registers:\n", w.tid);
  // Three registers to a row. The 17 values of ARM make five full rows and one of two, which the
  // newline after the loop ends.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::fprintf(out(), "  %-6s 0x%016" PRIx64 "%s", shown[i].name.c_str(), shown[i].value,
                 i % 3 == 2 ? "\n" : "");
  }
  std::fputc('\n', out());

  app::MdLocation threads_loc;
  std::uint32_t thread_count = 0;
  if (dump.stream(app::kMdThreadListStream, &threads_loc) && dump.read(threads_loc.rva, &thread_count)) {
    // Finds the saved stack by thread id. If no record matches, the stack stays empty, memory
    // reads fail, and the walk gets no further than the registers allow.
    for (std::uint32_t i = 0; i < thread_count; ++i) {
      app::MdThread t;
      if (!dump.read(threads_loc.rva + 4ull + std::uint64_t(i) * sizeof(t), &t)) break;
      if (t.thread_id != w.tid || !dump.at(t.stack.memory.rva, t.stack.memory.data_size)) continue;
      // The address the stack had in the crashed process; readMemory subtracts it to find a
      // position in the copied bytes.
      w.stack_start = t.stack.start_of_memory_range;
      w.stack.assign(dump.data(t.stack.memory.rva), t.stack.memory.data_size);
    }
  }

  const std::vector<ModuleInfo> modules = readModules(dump);
  std::fputs("stack:\n", out());
  walkStack(w, modules);

  std::fputs("modules:\n", out());
  for (const ModuleInfo& m : modules) {
    std::fprintf(out(), "  0x%016" PRIx64 " %8" PRIx64 " %s %s\n", m.base, m.size,
                 m.build_id.empty() ? "-" : m.build_id.c_str(), m.path.c_str());
  }
  app::MdLocation app_loc;
  if (dump.stream(app::kMdAppStream, &app_loc)) {
    std::fputs("app:\n", out());
    // Copied with an explicit length because the stream is not required to end in a zero byte.
    std::string text(dump.data(app_loc.rva), app_loc.data_size);
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      // A last line without a newline is still printed: for "a\nb" the passes print "a" from 0 and
      // "b" from 2, and pos 4 ends the loop.
      if (end == std::string::npos) end = text.size();
      std::fprintf(out(), "  %s\n", text.substr(pos, end - pos).c_str());
      pos = end + 1;
    }
  }
  return kOk;
}

}  // namespace

int RunCrash(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kCrashUsage, out());
    return kOk;
  }
  if (argc != 3 || std::strcmp(argv[1], "show") != 0) {
    std::fputs(kCrashUsage, stderr);
    return kUsage;
  }
  return show(argv[2]);
}

}  // namespace rrtool
