// The minidump file format, as far as the crash writer uses it: the standard layout that
// minidump readers understand (all little-endian, packed to 4 bytes). Shared by the writer
// (app/crash/minidump_writer.cpp) and the reader (rrtool crash show).
//
//   MdHeader | MdDirectory[stream_count] | streams, each found through its directory entry
//
// Streams written: system info, the thread list (the crashing thread only: its registers and
// the stack memory above its stack pointer), the module list (every file mapped executable,
// from /proc/self/maps, with its GNU build id as an ELF code-view record), the exception (the
// signal, its code and the fault address), the process's maps text, and the app stream (app
// version and the last log lines, text).
#pragma once

#include <cstdint>

namespace app {

constexpr std::uint32_t kMdSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kMdVersion = 0xa793;

enum MdStreamType : std::uint32_t {
  kMdThreadListStream = 3,
  kMdModuleListStream = 4,
  kMdExceptionStream = 6,
  kMdSystemInfoStream = 7,
  kMdLinuxMapsStream = 0x47670009,  // the text of /proc/self/maps, as other Linux writers do
  kMdAppStream = 0x52520001,        // ours: "app_version=..." lines, then the last log lines
};

constexpr std::uint32_t kMdCvSignatureElf = 0x4270454c;  // "BpEL": build id follows
constexpr std::uint16_t kMdCpuArchitectureArm = 5;
constexpr std::uint16_t kMdCpuArchitectureAmd64 = 9;
constexpr std::uint32_t kMdOsLinux = 0x8201;
constexpr std::uint32_t kMdContextAmd64 = 0x00100000;
constexpr std::uint32_t kMdContextAmd64Full = kMdContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;
constexpr std::uint32_t kMdContextArm = 0x40000000;
constexpr std::uint32_t kMdContextArmInteger = kMdContextArm | 0x2;
// An uncaught C++ exception ends in abort(); the exception stream then carries this value as
// its one parameter, and the app stream names the exception.
constexpr std::uint64_t kMdUncaughtException = 0x5252455843505421ull;

#pragma pack(push, 4)

struct MdLocation {
  std::uint32_t data_size;
  std::uint32_t rva;
};

struct MdHeader {
  std::uint32_t signature;
  std::uint32_t version;
  std::uint32_t stream_count;
  std::uint32_t stream_directory_rva;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint64_t flags;
};

struct MdDirectory {
  std::uint32_t stream_type;
  MdLocation location;
};

struct MdMemoryDescriptor {
  std::uint64_t start_of_memory_range;
  MdLocation memory;
};

struct MdThread {
  std::uint32_t thread_id;
  std::uint32_t suspend_count;
  std::uint32_t priority_class;
  std::uint32_t priority;
  std::uint64_t teb;
  MdMemoryDescriptor stack;
  MdLocation thread_context;
};

struct MdVsFixedFileInfo {
  std::uint32_t fields[13];
};

struct MdModule {
  std::uint64_t base_of_image;
  std::uint32_t size_of_image;
  std::uint32_t checksum;
  std::uint32_t time_date_stamp;
  std::uint32_t module_name_rva;  // an MdString
  MdVsFixedFileInfo version_info;
  MdLocation cv_record;  // kMdCvSignatureElf, then the build id bytes
  MdLocation misc_record;
  std::uint64_t reserved0;
  std::uint64_t reserved1;
};

// A string: its length in bytes, then UTF-16LE code units and a terminating 0 unit.
struct MdString {
  std::uint32_t length;
};

struct MdException {
  std::uint32_t exception_code;   // the signal number
  std::uint32_t exception_flags;  // the signal's si_code
  std::uint64_t exception_record;
  std::uint64_t exception_address;  // the fault address
  std::uint32_t number_parameters;
  std::uint32_t unused_alignment;
  std::uint64_t exception_information[15];
};

struct MdExceptionStream {
  std::uint32_t thread_id;
  std::uint32_t alignment;
  MdException exception_record;
  MdLocation thread_context;
};

struct MdSystemInfo {
  std::uint16_t processor_architecture;
  std::uint16_t processor_level;
  std::uint16_t processor_revision;
  std::uint8_t number_of_processors;
  std::uint8_t product_type;
  std::uint32_t major_version;
  std::uint32_t minor_version;
  std::uint32_t build_number;
  std::uint32_t platform_id;
  std::uint32_t csd_version_rva;
  std::uint16_t suite_mask;
  std::uint16_t reserved2;
  std::uint32_t cpu[6];
};

// The x86-64 thread context (1232 bytes).
struct MdContextAmd64 {
  std::uint64_t p_home[6];
  std::uint32_t context_flags;
  std::uint32_t mx_csr;
  std::uint16_t cs, ds, es, fs, gs, ss;
  std::uint32_t eflags;
  std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip;
  std::uint8_t float_save[512];
  std::uint8_t vector_register[26][16];
  std::uint64_t vector_control;
  std::uint64_t debug_control;
  std::uint64_t last_branch_to_rip;
  std::uint64_t last_branch_from_rip;
  std::uint64_t last_exception_to_rip;
  std::uint64_t last_exception_from_rip;
};

// The 32-bit ARM thread context (368 bytes): r0..r15 (r13 sp, r14 lr, r15 pc), cpsr, VFP.
struct MdContextArm {
  std::uint32_t context_flags;
  std::uint32_t iregs[16];
  std::uint32_t cpsr;
  std::uint64_t fpscr;
  std::uint64_t vfp_regs[32];
  std::uint32_t extra[8];
};

#pragma pack(pop)

static_assert(sizeof(MdHeader) == 32, "minidump header");
static_assert(sizeof(MdThread) == 48, "minidump thread");
static_assert(sizeof(MdModule) == 108, "minidump module");
static_assert(sizeof(MdExceptionStream) == 168, "minidump exception stream");
static_assert(sizeof(MdSystemInfo) == 56, "minidump system info");
static_assert(sizeof(MdContextAmd64) == 1232, "minidump amd64 context");
static_assert(sizeof(MdContextArm) == 368, "minidump arm context");

}  // namespace app
