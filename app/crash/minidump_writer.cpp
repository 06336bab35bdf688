/*
 * Writes one minidump of the crashed process to an open file descriptor, working from static
 * buffers instead of the heap. write() reads the process's memory map, parses it into g_mappings,
 * derives g_modules from that, and picks the piece of stack to keep. It then computes the file
 * offset of each part before the first byte goes out, because the directory at the front already
 * names those offsets. Out emits the parts strictly in sequence, so the layout and the writing
 * code must agree in order, size and padding. The shared buffers allow one dump at a time.
 */
#include "app/crash/minidump_writer.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "app/crash/minidump_format.h"
#include "engine/base/log.h"

namespace app {
namespace {

// ---- what the handler sets aside: static buffers, filled at crash time ----

constexpr std::size_t kMapsBytes = 256 * 1024;
// Lines beyond this count are dropped; an address in a dropped mapping is then treated as not
// mapped.
constexpr std::size_t kMaxMappings = 4096;
constexpr std::size_t kMaxModules = 512;
constexpr std::size_t kMaxBuildId = 64;
constexpr std::size_t kStackBytes = 64 * 1024;  // stack memory kept above the stack pointer
constexpr std::size_t kAppTextBytes = 8192;

// One line of the maps text. The range is half open: end is the first address after it.
struct Mapping {
  std::uintptr_t start, end, offset;
  bool readable, executable;
  const char* path;  // into g_maps, NUL-terminated; null for anonymous memory
};

// One mapped file. path points into g_maps like the mapping it came from, and build_id_size is 0
// when no id was found.
struct Module {
  std::uintptr_t base, end;
  const char* path;
  std::uint8_t build_id[kMaxBuildId];
  std::size_t build_id_size;
};

// parseMaps() cuts this text into strings in place, and mappings and modules point into it, so it
// must stay untouched until the dump is written.
char g_maps[kMapsBytes];
std::size_t g_maps_size;
char g_maps_text[kMapsBytes];  // the unparsed copy for the maps stream
Mapping g_mappings[kMaxMappings];
std::size_t g_mapping_count;
Module g_modules[kMaxModules];
std::size_t g_module_count;
// Holds the caller's text, a title line and the recent log, joined into one stream.
char g_app_text[kAppTextBytes];

// ---- buffered sequential output ----

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  // Copies through the 4096-byte buffer, splitting where it fills up: with 4090 bytes used, a
  // 10-byte write puts in 6, flushes, then puts in 4. pos_ advances by the bytes accepted, not by
  // the bytes that reached the file.
  void bytes(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
      if (used_ == sizeof(buf_)) flush();
      std::size_t take = sizeof(buf_) - used_;
      if (take > n) take = n;
      std::memcpy(buf_ + used_, c, take);
      used_ += take;
      c += take;
      n -= take;
      pos_ += take;
    }
  }
  // Memory of the process straight to the file: a page that turns out unreadable makes write()
  // fail with EFAULT instead of faulting; it is then written as zeros.
  void memory(std::uintptr_t addr, std::size_t n) {
    // The direct writes below bypass the buffer, so what it still holds has to go out first to
    // keep the file in order.
    flush();
    while (n > 0 && ok_) {
      // A write may stop short at an unreadable page, and the next attempt then fails at its
      // start. Each failure puts out at most 256 zeros and tries again, so a 4096-byte page takes
      // 16 rounds and later readable memory still lands at its proper offset.
      ssize_t w = ::write(fd_, reinterpret_cast<const void*>(addr), n);
      if (w <= 0) {
        static const char zeros[256] = {};
        std::size_t z = n < sizeof(zeros) ? n : sizeof(zeros);
        // If even the zeros cannot be written, the file itself is the problem and the dump is
        // given up.
        if (::write(fd_, zeros, z) != static_cast<ssize_t>(z)) ok_ = false;
        w = static_cast<ssize_t>(z);
      }
      addr += static_cast<std::size_t>(w);
      n -= static_cast<std::size_t>(w);
      pos_ += static_cast<std::size_t>(w);
    }
  }
  // Fills with zeros up to an absolute position and does nothing when the output is already there
  // or beyond.
  void padTo(std::size_t pos) {
    static const char zeros[16] = {};
    while (pos_ < pos) bytes(zeros, pos - pos_ < sizeof(zeros) ? pos - pos_ : sizeof(zeros));
  }
  std::size_t pos() const { return pos_; }
  bool finish() {
    flush();
    return ok_;
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (done < used_ && ok_) {
      ssize_t w = ::write(fd_, buf_ + done, used_ - done);
      if (w <= 0) {
        ok_ = false;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    // Emptied after a failure too; otherwise bytes() would find no room and loop forever. The
    // failure stays recorded in ok_.
    used_ = 0;
  }

  int fd_;
  char buf_[4096];
  std::size_t used_ = 0;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// ---- /proc/self/maps, parsed without the C library's stream or number functions ----

std::size_t readFile(const char* path, char* out, std::size_t capacity) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t n = 0;
  // Reads until end of file, since one read of a /proc file may return just a part. One byte is
  // kept for the terminating zero, and text that does not fit is cut.
  while (n + 1 < capacity) {
    ssize_t r = ::read(fd, out + n, capacity - 1 - n);
    if (r <= 0) break;
    n += static_cast<std::size_t>(r);
  }
  ::close(fd);
  out[n] = 0;
  return n;
}

// Stops at the first character that is not a lowercase hex digit and returns its position; with no
// digit at all the value is 0 and the pointer does not move.
const char* parseHex(const char* p, std::uintptr_t* out) {
  std::uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<std::uintptr_t>(d);
  }
  *out = v;
  return p;
}

// Moves past the current field and the spaces after it, but never over a newline, so a short line
// cannot run into the next.
const char* skipField(const char* p) {
  while (*p && *p != ' ' && *p != '\n') ++p;
  while (*p == ' ') ++p;
  return p;
}

// For "7000a000-7000c000 r-xp 00001000 08:01 42   /lib/x.so" this yields start 0x7000a000, end
// 0x7000c000, readable and executable true, offset 0x1000 and the path. Device and inode are
// skipped.
void parseMaps() {
  g_mapping_count = 0;
  char* p = g_maps;
  while (*p && g_mapping_count < kMaxMappings) {
    char* line_end = p;
    while (*line_end && *line_end != '\n') ++line_end;
    Mapping m{};
    const char* q = parseHex(p, &m.start);
    if (*q == '-') q = parseHex(q + 1, &m.end);
    while (*q == ' ') ++q;
    m.readable = q[0] == 'r';
    // Tests the characters in turn so that a truncated line is not read past its terminating zero.
    m.executable = q[0] && q[1] && q[2] == 'x';
    q = skipField(q);           // permissions
    q = parseHex(q, &m.offset);  // offset
    while (*q == ' ') ++q;
    q = skipField(q);  // device
    q = skipField(q);  // inode
    // Only names starting with a slash count as files; entries such as [stack] are kept without a
    // path. The path runs to the end of the line, so it may contain spaces.
    m.path = (*q == '/') ? q : nullptr;
    // Has to be read before the newline is replaced by zero, or the loop would end after the first
    // line.
    const bool more = *line_end != 0;
    *line_end = 0;
    g_mappings[g_mapping_count++] = m;
    if (!more) break;
    p = line_end + 1;
  }
}

// True only if the whole range lies inside one readable mapping; a range across two adjacent
// mappings is refused. The last comparison rejects a sum that wraps around. It relies on
// parseMaps() having run.
bool readable(std::uintptr_t addr, std::size_t n) {
  for (std::size_t i = 0; i < g_mapping_count; ++i) {
    const Mapping& m = g_mappings[i];
    if (m.readable && addr >= m.start && addr + n <= m.end && addr + n >= addr) return true;
  }
  return false;
}

const Mapping* mappingAt(std::uintptr_t addr) {
  for (std::size_t i = 0; i < g_mapping_count; ++i) {
    if (addr >= g_mappings[i].start && addr < g_mappings[i].end) return &g_mappings[i];
  }
  return nullptr;
}

// The GNU build id from the ELF image mapped at `base`, read in place.
void readBuildId(Module& mod) {
  mod.build_id_size = 0;
  const std::uintptr_t base = mod.base;
  // Each structure is checked against the parsed mappings before it is touched, since a fault here
  // would happen inside the crash handler.
  if (!readable(base, sizeof(ElfW(Ehdr)))) return;
  const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0) return;
  const std::uintptr_t ph = base + eh->e_phoff;
  if (!readable(ph, std::size_t(eh->e_phnum) * sizeof(ElfW(Phdr)))) return;
  // The load bias: the first segment (offset 0) sits at base.
  std::uintptr_t bias = base;
  for (int i = 0; i < eh->e_phnum; ++i) {
    const auto* p = reinterpret_cast<const ElfW(Phdr)*>(ph) + i;
    if (p->p_type == PT_LOAD) {
      // The mapping starts on a page boundary, so the segment address is rounded down before
      // subtracting. A segment at 0 gives bias = base; one linked at 0x400000 and mapped there
      // gives bias 0.
      bias = base - (p->p_vaddr & ~std::uintptr_t(0xfff));
      break;
    }
  }
  for (int i = 0; i < eh->e_phnum; ++i) {
    const auto* p = reinterpret_cast<const ElfW(Phdr)*>(ph) + i;
    if (p->p_type != PT_NOTE) continue;
    std::uintptr_t note = bias + p->p_vaddr;
    const std::uintptr_t end = note + p->p_memsz;
    // A note is a header, a name and a descriptor, the latter two padded to 4 bytes. With the
    // 12-byte header, a 4-byte name and a 20-byte id, the next note begins 36 bytes further on.
    while (note + sizeof(ElfW(Nhdr)) <= end && readable(note, sizeof(ElfW(Nhdr)))) {
      const auto* nh = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const std::uintptr_t name = note + sizeof(ElfW(Nhdr));
      const std::uintptr_t desc = name + align4(nh->n_namesz);
      const std::uintptr_t next = desc + align4(nh->n_descsz);
      // A note that overruns its segment or readable memory ends the walk of this segment; other
      // note segments are still tried.
      if (next > end || !readable(note, next - note)) break;
      // The name length of 4 includes the terminating zero of "GNU".
      if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0) {
        std::size_t n = nh->n_descsz < kMaxBuildId ? nh->n_descsz : kMaxBuildId;
        std::memcpy(mod.build_id, reinterpret_cast<const void*>(desc), n);
        mod.build_id_size = n;
        return;
      }
      note = next;
    }
  }
}

// Every file with an executable mapping is a module, from its offset-0 mapping to the end of
// the last consecutive mapping of the same file.
void collectModules() {
  g_module_count = 0;
  for (std::size_t i = 0; i < g_mapping_count && g_module_count < kMaxModules; ++i) {
    const Mapping& m = g_mappings[i];
    if (!m.path || m.offset != 0) continue;
    Module mod{};
    mod.base = m.start;
    mod.end = m.end;
    mod.path = m.path;
    bool executable = m.executable;
    for (std::size_t j = i + 1; j < g_mapping_count; ++j) {
      const Mapping& n = g_mappings[j];
      // An offset of 0 means the same file is mapped afresh and forms its own module. Mappings of
      // one file at offsets 0, 0x1000 and 0x3000 make a single module; another file or anonymous
      // memory ends it.
      if (!n.path || std::strcmp(n.path, m.path) != 0 || n.offset == 0) break;
      mod.end = n.end;
      executable = executable || n.executable;
    }
    // Leaves out files that are mapped just as data.
    if (!executable) continue;
    readBuildId(mod);
    g_modules[g_module_count++] = mod;
  }
}

// UTF-8 bytes to UTF-16 units (enough for file names; a bad byte becomes U+FFFD).
std::size_t utf16Units(const char* s, std::uint16_t* out) {
  // With a null out the units are only counted, so callers can size a string first and convert it
  // in a second pass.
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    std::uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) c = 0xFFFD;
    // Keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F, leaving 3;
    // adding the low six bits of A9 gives 0xE9.
    if (extra) c &= 0x3F >> extra;
    for (; extra > 0; --extra) {
      // The offending byte is not consumed but starts the next character. This also stops a cut
      // sequence at the terminating zero.
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 becomes 0xF600, then D83D and DE00.
      c -= 0x10000;
      if (out) out[n] = static_cast<std::uint16_t>(0xD800 + (c >> 10));
      if (out) out[n + 1] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
      n += 2;
    } else {
      if (out) out[n] = static_cast<std::uint16_t>(c);
      ++n;
    }
  }
  return n;
}

// Length field, units and terminator, padded: an empty string takes 4 + 2 = 6, rounded to 8. The
// layout depends on this matching what writeString() puts out.
std::size_t stringBytes(const char* s) { return align4(4 + 2 * (utf16Units(s, nullptr) + 1)); }

void writeString(Out& out, const char* s) {
  std::uint16_t units[512];
  std::size_t n = utf16Units(s, nullptr);
  const MdString header{static_cast<std::uint32_t>(2 * n)};
  out.bytes(&header, sizeof(header));
  if (n < 512) {
    utf16Units(s, units);
    out.bytes(units, 2 * n);
  } else {
    // A name too long for the local array is replaced by one question mark per unit, so its size
    // still equals stringBytes().
    for (std::size_t i = 0; i < n; ++i) out.bytes("?\0", 2);
  }
  out.bytes("\0\0", 2);
  out.padTo(align4(out.pos()));
}

// The register context of the interrupted code, in the minidump form of this architecture.
#if defined(__x86_64__)
using Context = MdContextAmd64;
constexpr std::uint16_t kArchitecture = kMdCpuArchitectureAmd64;
constexpr std::size_t kRedZone = 128;  // the ABI's area below the stack pointer

std::uintptr_t stackPointer(const Context& c) { return c.rsp; }

void fillContext(const ucontext_t* uc, Context& c) {
  std::memset(&c, 0, sizeof(c));
  c.context_flags = kMdContextAmd64Full;
  // Without a context the registers stay 0, so the stack pointer is 0 as well.
  if (!uc) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  c.rax = g[REG_RAX];
  c.rbx = g[REG_RBX];
  c.rcx = g[REG_RCX];
  c.rdx = g[REG_RDX];
  c.rsi = g[REG_RSI];
  c.rdi = g[REG_RDI];
  c.rbp = g[REG_RBP];
  c.rsp = g[REG_RSP];
  c.r8 = g[REG_R8];
  c.r9 = g[REG_R9];
  c.r10 = g[REG_R10];
  c.r11 = g[REG_R11];
  c.r12 = g[REG_R12];
  c.r13 = g[REG_R13];
  c.r14 = g[REG_R14];
  c.r15 = g[REG_R15];
  c.rip = g[REG_RIP];
  c.eflags = static_cast<std::uint32_t>(g[REG_EFL]);
  // One 64-bit slot packs three selectors: cs in the lowest 16 bits, then gs, then fs.
  c.cs = static_cast<std::uint16_t>(g[REG_CSGSFS] & 0xffff);
  c.gs = static_cast<std::uint16_t>((g[REG_CSGSFS] >> 16) & 0xffff);
  c.fs = static_cast<std::uint16_t>((g[REG_CSGSFS] >> 32) & 0xffff);
  if (uc->uc_mcontext.fpregs) {
    std::memcpy(c.float_save, uc->uc_mcontext.fpregs, sizeof(c.float_save));
    c.mx_csr = uc->uc_mcontext.fpregs->mxcsr;
  }
}
#elif defined(__arm__)
using Context = MdContextArm;
constexpr std::uint16_t kArchitecture = kMdCpuArchitectureArm;
constexpr std::size_t kRedZone = 0;

std::uintptr_t stackPointer(const Context& c) { return c.iregs[13]; }

void fillContext(const ucontext_t* uc, Context& c) {
  std::memset(&c, 0, sizeof(c));
  // The flags announce the integer registers only; the VFP fields remain zero.
  c.context_flags = kMdContextArmInteger;
  if (!uc) return;
  const auto& m = uc->uc_mcontext;
  // Listed in register order, because stackPointer() expects sp at index 13.
  const unsigned long regs[16] = {m.arm_r0, m.arm_r1, m.arm_r2,  m.arm_r3, m.arm_r4, m.arm_r5,
                                  m.arm_r6, m.arm_r7, m.arm_r8,  m.arm_r9, m.arm_r10, m.arm_fp,
                                  m.arm_ip, m.arm_sp, m.arm_lr, m.arm_pc};
  for (int i = 0; i < 16; ++i) c.iregs[i] = static_cast<std::uint32_t>(regs[i]);
  c.cpsr = static_cast<std::uint32_t>(m.arm_cpsr);
}
#else
#error "the crash writer knows the register contexts of x86-64 and 32-bit ARM"
#endif

}  // namespace

// Returns false if any output failed. The descriptor stays open for the caller to close, and must
// be at the start of an empty file because the stored offsets count from the first byte written
// here.
bool MinidumpWriter::write(int fd, const CrashInfo& info) {
  g_maps_size = readFile("/proc/self/maps", g_maps, sizeof(g_maps));
  // The copy has to be taken before parseMaps() puts zeros into the text.
  std::memcpy(g_maps_text, g_maps, g_maps_size);
  parseMaps();
  collectModules();

  Context context;
  fillContext(info.context, context);
  const std::uintptr_t sp = stackPointer(context);

  // The stack: from just below the stack pointer up to the end of its mapping, at most
  // kStackBytes.
  std::uintptr_t stack_start = sp > kRedZone ? sp - kRedZone : 0;
  std::size_t stack_size = 0;
  // On x86-64, sp 0x7000 in a mapping 0x6000-0x9000 gives start 0x6f80 and size 0x2080. If sp lies
  // in no known mapping, the size stays 0 and the dump carries no stack memory.
  if (const Mapping* m = mappingAt(sp)) {
    if (stack_start < m->start) stack_start = m->start;
    stack_size = m->end - stack_start;
    if (stack_size > kStackBytes) stack_size = kStackBytes;
    if (!m->readable) stack_size = 0;
  }

  std::size_t app_len = 0;
  // The caller's text gets at most 4096 of the 8192 bytes; after the 16-byte title at least 4080
  // remain for the log.
  if (info.app_text) {
    while (info.app_text[app_len] && app_len < kAppTextBytes / 2) ++app_len;
    std::memcpy(g_app_text, info.app_text, app_len);
  }
  const char kLogTitle[] = "last log lines:\n";
  std::memcpy(g_app_text + app_len, kLogTitle, sizeof(kLogTitle) - 1);
  app_len += sizeof(kLogTitle) - 1;
  app_len += engine::copyRecentLog(g_app_text + app_len, kAppTextBytes - app_len);

  // Layout: header, directory, then each stream in this order.
  constexpr std::uint32_t kStreams = 6;
  // 32 bytes of header and six 12-byte entries put the system info at 104, the empty version
  // string at 160 and the context at 168. A new part must be added here and at the same place in
  // the writing code below.
  std::size_t rva = sizeof(MdHeader) + kStreams * sizeof(MdDirectory);
  const std::size_t sysinfo_rva = rva;
  rva += sizeof(MdSystemInfo);
  const std::size_t csd_rva = rva;
  rva += stringBytes("");
  const std::size_t context_rva = rva;
  rva += sizeof(Context);
  const std::size_t stack_rva = rva;
  rva += align4(stack_size);
  const std::size_t threads_rva = rva;
  rva += 4 + sizeof(MdThread);
  const std::size_t exception_rva = rva;
  rva += sizeof(MdExceptionStream);
  const std::size_t modules_rva = rva;
  rva += 4 + g_module_count * sizeof(MdModule);
  const std::size_t module_data_rva = rva;
  // The names and build id records follow the whole module array, one pair per module.
  for (std::size_t i = 0; i < g_module_count; ++i) {
    rva += stringBytes(g_modules[i].path) + align4(4 + g_modules[i].build_id_size);
  }
  const std::size_t maps_rva = rva;
  rva += align4(g_maps_size);
  const std::size_t app_rva = rva;
  rva += align4(app_len);

  Out out(fd);
  MdHeader header{};
  header.signature = kMdSignature;
  header.version = kMdVersion;
  header.stream_count = kStreams;
  header.stream_directory_rva = sizeof(MdHeader);
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  header.time_date_stamp = static_cast<std::uint32_t>(now.tv_sec);
  out.bytes(&header, sizeof(header));
  // The sizes given here leave out the padding, so a reader sees the exact length of the text
  // streams.
  const MdDirectory directory[kStreams] = {
      {kMdSystemInfoStream, {sizeof(MdSystemInfo), std::uint32_t(sysinfo_rva)}},
      {kMdThreadListStream, {4 + sizeof(MdThread), std::uint32_t(threads_rva)}},
      {kMdExceptionStream, {sizeof(MdExceptionStream), std::uint32_t(exception_rva)}},
      {kMdModuleListStream,
       {std::uint32_t(4 + g_module_count * sizeof(MdModule)), std::uint32_t(modules_rva)}},
      {kMdLinuxMapsStream, {std::uint32_t(g_maps_size), std::uint32_t(maps_rva)}},
      {kMdAppStream, {std::uint32_t(app_len), std::uint32_t(app_rva)}},
  };
  out.bytes(directory, sizeof(directory));

  MdSystemInfo sys{};
  sys.processor_architecture = kArchitecture;
  sys.number_of_processors = 1;
  sys.platform_id = kMdOsLinux;
  sys.csd_version_rva = std::uint32_t(csd_rva);
  struct utsname uts;
  if (uname(&uts) == 0) {
    const char* r = uts.release;
    std::uint32_t* parts[] = {&sys.major_version, &sys.minor_version, &sys.build_number};
    // A release of "5.10.43-x" gives 5, 10 and 43. A part without digits stays 0, as in "6.1-rc2",
    // which gives 6, 1 and 0.
    for (std::uint32_t* part : parts) {
      while (*r >= '0' && *r <= '9') *part = *part * 10 + std::uint32_t(*r++ - '0');
      if (*r == '.') ++r;
    }
  }
  out.bytes(&sys, sizeof(sys));
  writeString(out, "");

  out.bytes(&context, sizeof(context));
  out.memory(stack_start, stack_size);
  out.padTo(threads_rva);

  const std::uint32_t one = 1;
  out.bytes(&one, 4);
  MdThread thread{};
  thread.thread_id = static_cast<std::uint32_t>(info.thread_id);
  thread.stack.start_of_memory_range = stack_start;
  thread.stack.memory = {std::uint32_t(stack_size), std::uint32_t(stack_rva)};
  thread.thread_context = {sizeof(Context), std::uint32_t(context_rva)};
  out.bytes(&thread, sizeof(thread));

  MdExceptionStream exception{};
  exception.thread_id = thread.thread_id;
  exception.exception_record.exception_code = static_cast<std::uint32_t>(info.signal);
  exception.exception_record.exception_flags = static_cast<std::uint32_t>(info.code);
  exception.exception_record.exception_address = info.fault_address;
  if (info.uncaught_exception) {
    exception.exception_record.number_parameters = 1;
    exception.exception_record.exception_information[0] = kMdUncaughtException;
  }
  // Thread and exception refer to the same context bytes, which are stored once.
  exception.thread_context = thread.thread_context;
  out.bytes(&exception, sizeof(exception));

  const std::uint32_t module_count = static_cast<std::uint32_t>(g_module_count);
  out.bytes(&module_count, 4);
  // Repeats the walk of the layout step to find each name and record, so the size formulas in both
  // loops must stay identical.
  std::size_t data_rva = module_data_rva;
  for (std::size_t i = 0; i < g_module_count; ++i) {
    const Module& m = g_modules[i];
    MdModule mod{};
    mod.base_of_image = m.base;
    mod.size_of_image = static_cast<std::uint32_t>(m.end - m.base);
    mod.module_name_rva = std::uint32_t(data_rva);
    data_rva += stringBytes(m.path);
    // A module without a build id still gets a record, holding just the 4-byte signature.
    mod.cv_record = {std::uint32_t(4 + m.build_id_size), std::uint32_t(data_rva)};
    data_rva += align4(4 + m.build_id_size);
    out.bytes(&mod, sizeof(mod));
  }
  for (std::size_t i = 0; i < g_module_count; ++i) {
    writeString(out, g_modules[i].path);
    out.bytes(&kMdCvSignatureElf, 4);
    out.bytes(g_modules[i].build_id, g_modules[i].build_id_size);
    out.padTo(align4(out.pos()));
  }
  out.bytes(g_maps_text, g_maps_size);
  out.padTo(app_rva);
  out.bytes(g_app_text, app_len);
  out.padTo(align4(out.pos()));
  // Pushes out the last buffered bytes; an earlier write failure also shows up in this result.
  return out.finish();
}

}  // namespace app
