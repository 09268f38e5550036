/*
 * Turns the launcher's arguments into an Options value or a one-line message naming the first
 * problem. A Parser lives for a single call: its loop sends each argument to a flag or to a named
 * option with a value, whose setter checks the form and fills the options. The first failure ends
 * the loop. Checks that need the whole command line, such as whether the start drive is mapped,
 * wait until every argument has been read, so the order of the options does not matter.
 */
#include "launcher/options.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "platform/host/dos_names.h"
#include "platform/host/limits.h"

namespace zub::launcher {

namespace {

// Only a to z change; any other byte, including those of a multi-byte character, passes through as
// it is.
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDriveLetter(char c) { return UpperLetter(c) >= 'A' && UpperLetter(c) <= 'Z'; }
// Callers rely on the length check here before they cut the text after the colon with substr(2),
// which throws on a shorter string.
bool HasDrivePrefix(const std::string& value) {
  return value.size() >= 2 && IsDriveLetter(value[0]) && value[1] == ':';
}

// Only a bare "~" or a leading "~/" is replaced: with home "/home/u", "~/dos" becomes
// "/home/u/dos", while "~bob/dos" stays as typed. A shell does not expand the "~" inside a word
// like "C:~/dos", so it has to be done here.
std::string ExpandHome(const std::string& path, const std::string& home) {
  if (path == "~" || path.starts_with("~/")) return home + path.substr(1);
  return path;
}

struct ValueOption {
  const char* name;
  const char* metavar;
};

// A name listed here is accepted by Parse, so it also needs its branch in Apply; without one its
// value would be dropped with no message. The metavar is what the "needs ..." message shows.
constexpr ValueOption kValueOptions[] = {
    {"--drive", "X:PATH"},  {"--start", "X:\\DIR"},  {"--free-memory", "BYTES"},
    {"--keys", "FILE"},     {"--screen", "FILE"},    {"--sound", "FILE"},
    {"--report", "FILE"},   {"--memory", "FILE"},  {"--backup", "DIR"},
};

const ValueOption* FindValueOption(const std::string& name) {
  for (const ValueOption& option : kValueOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

class Parser {
 public:
  explicit Parser(const ParseContext& context) : context_(context) {}

  // An empty error_ means success so far; it is both the loop condition and the choice of the
  // result. A problem outranks --help and --version, because the flags are only recorded here and
  // acted on by the caller.
  std::variant<Options, std::string> Parse(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size() && error_.empty(); ++i) {
      const std::string& arg = args[i];
      if (!arg.starts_with("--")) {
        Fail("unexpected argument '" + arg + "'");
        break;
      }
      // Cuts at the first '=', so a value may hold more of them: "--keys=a=b" gives "--keys" and
      // "a=b". Without one, equals is npos and substr yields the whole argument.
      std::size_t equals = arg.find('=');
      std::string name = arg.substr(0, equals);
      bool inline_value = equals != std::string::npos;
      std::string value = inline_value ? arg.substr(equals + 1) : std::string();
      if (bool* flag = Flag(name)) {
        if (inline_value) Fail(name + " takes no value");
        *flag = true;
        continue;
      }
      const ValueOption* option = FindValueOption(name);
      if (option == nullptr) {
        Fail("unknown option '" + name + "'");
        break;
      }
      // The next argument serves as the value unless it starts with "--"; such a value must be
      // written as "--keys=--odd". An empty inline value ("--keys=") does not reach for the next
      // argument and is refused below.
      if (!inline_value && i + 1 < args.size() && !args[i + 1].starts_with("--")) {
        value = args[++i];
      }
      if (value.empty()) {
        Fail(name + " needs " + option->metavar);
        break;
      }
      Apply(name, value);
    }
    if (error_.empty()) Finish();
    if (!error_.empty()) return error_;
    return options_;
  }

 private:
  // Keeps the first message and ignores later ones. The message must not be empty, as that would
  // read as success.
  void Fail(std::string message) {
    if (error_.empty()) error_ = OneLine(std::move(message));
  }

  bool* Flag(const std::string& name) {
    if (name == "--turbo") return &options_.turbo;
    if (name == "--help") return &options_.help;
    if (name == "--version") return &options_.version;
    return nullptr;
  }

  void Apply(const std::string& name, const std::string& value) {
    if (name == "--drive") return AddDrive(value);
    // --drive has returned before this, which makes it the one value option that may be repeated.
    if (!given_.insert(name).second) return Fail(name + " given twice");
    if (name == "--start") return SetStart(value);
    if (name == "--free-memory") return SetFreeMemory(value);
    if (name == "--keys") options_.keys_file = value;
    if (name == "--screen") options_.screen_file = value;
    if (name == "--sound") options_.sound_file = value;
    if (name == "--report") options_.report_file = value;
    if (name == "--backup") options_.backup_folder = ExpandHome(value, context_.home_folder);
    if (name == "--memory") SetMemory(value);
  }

  // FILE, or FILE@SSSS:OOOO with the address of the list of lists in hex.
  void SetMemory(const std::string& value) {
    // The last '@' counts, and only when a ':' follows it. "dump@old" is thus a plain file name,
    // while "dump@0116:0026" splits into the file "dump", segment 0x0116 and offset 0x0026.
    const std::size_t at = value.rfind('@');
    const std::string address = at == std::string::npos ? std::string() : value.substr(at + 1);
    if (address.find(':') == std::string::npos) {
      options_.memory_file = ExpandHome(value, context_.home_folder);
      return;
    }
    const std::size_t colon = address.find(':');
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    if (at == 0 || !ParseHexWord(address.substr(0, colon), segment) ||
        !ParseHexWord(address.substr(colon + 1), offset)) {
      return Fail("--memory needs FILE or FILE@SSSS:OOOO, not '" + value + "'");
    }
    options_.memory_file = ExpandHome(value.substr(0, at), context_.home_folder);
    options_.list_of_lists = FarAddress{offset, segment};
  }

  // One to four hex digits.
  static bool ParseHexWord(const std::string& digits, std::uint16_t& word) {
    // The limit of four digits keeps the value within 16 bits, so the cast in the loop loses
    // nothing: "1F" runs 1, then 1 * 16 + 15 = 31.
    if (digits.empty() || digits.size() > 4) return false;
    word = 0;
    for (char c : digits) {
      const char upper = UpperLetter(c);
      int digit = -1;
      if (upper >= '0' && upper <= '9') digit = upper - '0';
      if (upper >= 'A' && upper <= 'F') digit = upper - 'A' + 10;
      if (digit < 0) return false;
      word = static_cast<std::uint16_t>(word * 16 + digit);
    }
    return true;
  }

  // X:PATH, or X:PATH:ro for a write-protected drive.
  void AddDrive(const std::string& value) {
    std::string source = value.size() > 2 ? value.substr(2) : std::string();
    if (!HasDrivePrefix(value) || source.empty()) {
      return Fail("--drive needs X:PATH, not '" + value + "'");
    }
    host::DriveMount mount;
    mount.letter = UpperLetter(value[0]);
    if (source.ends_with(":ro")) {
      mount.read_only = true;
      source.resize(source.size() - 3);
    }
    // Checked again because removing the suffix can leave nothing, as in "C::ro".
    if (source.empty()) return Fail("--drive needs X:PATH, not '" + value + "'");
    mount.source = ExpandHome(source, context_.home_folder);
    for (const host::DriveMount& other : options_.drives) {
      if (other.letter == mount.letter) {
        return Fail(std::string("two sources for drive ") + mount.letter + ":");
      }
    }
    options_.drives.push_back(mount);
  }

  // X:\DIR, X: or X:\ ; forward slashes are taken for backslashes.
  void SetStart(const std::string& value) {
    if (!HasDrivePrefix(value)) return Fail("--start needs X:\\DIR, not '" + value + "'");
    start_given_ = true;
    options_.start_drive = UpperLetter(value[0]);
    std::string directory = value.substr(2);
    std::replace(directory.begin(), directory.end(), '/', '\\');
    // A directory is always taken from the root: "c:games/zub" gives drive C and "\games\zub", and
    // "c:" alone gives "\". The added backslash counts towards the length limit.
    if (!directory.starts_with("\\")) directory.insert(0, "\\");
    if (directory.size() > host::kMaxDirectoryPath) {
      return Fail("--start directory is longer than " + std::to_string(host::kMaxDirectoryPath) +
                  " characters");
    }
    options_.start_directory = directory;
  }

  void SetFreeMemory(const std::string& value) {
    // At most ten digits keeps stoull from overflowing; ten can still exceed 32 bits (4294967296
    // does), hence the second check. Parse has already refused an empty value, which all_of would
    // let through.
    bool digits = value.size() <= 10 &&
                  std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    unsigned long long bytes = digits ? std::stoull(value) : 0;
    if (!digits || bytes > 0xFFFFFFFFull) {
      return Fail("--free-memory needs a number of bytes, not '" + value + "'");
    }
    options_.free_memory = static_cast<std::uint32_t>(bytes);
  }

  // The default drive and the start drive, once all options are read.
  void Finish() {
    std::vector<host::DriveMount>& drives = options_.drives;
    // Comes first so that the list is never empty when front() is taken below.
    if (drives.empty()) drives.push_back({'C', context_.current_folder, false, nullptr});
    if (drives.size() > host::kMaxMappedDrives) {
      return Fail("at most " + std::to_string(host::kMaxMappedDrives) +
                  " drives can be mapped: the drive bar shows no more");
    }
    // AddDrive refuses a repeated letter, so the order is fully determined and front() is the
    // lowest letter.
    std::sort(drives.begin(), drives.end(),
              [](const host::DriveMount& a, const host::DriveMount& b) { return a.letter < b.letter; });
    auto mapped = [&](char letter) {
      return std::any_of(drives.begin(), drives.end(),
                         [&](const host::DriveMount& d) { return d.letter == letter; });
    };
    if (start_given_) {
      if (!mapped(options_.start_drive)) {
        Fail(std::string("--start names drive ") + options_.start_drive + ":, which is not mapped");
      }
      return;
    }
    // With only D: and B: mapped, the start drive is B:.
    options_.start_drive = mapped('C') ? 'C' : drives.front().letter;
  }

  // A reference, so the context must outlive the parser; ParseOptions uses the parser up within
  // one expression.
  const ParseContext& context_;
  Options options_;
  std::set<std::string> given_;
  bool start_given_ = false;
  std::string error_;
};

}  // namespace

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args,
                                                const ParseContext& context) {
  return Parser(context).Parse(args);
}

std::string OneLine(std::string message) {
  for (char& c : message) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and turn into
    // '?', spoiling UTF-8 names in messages.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return message;
}

// The defaults are written out as text, so a change to one in Options, such as free_memory, must
// be repeated here. --batch is listed although ParseOptions does not know it: main takes it only
// as the first argument.
std::string UsageText() {
  return "Usage: zub [OPTION]...\n"
         "Runs the ZUB virus scanner and cleaner in a simulated DOS PC.\n"
         "\n"
         "  --drive X:PATH[:ro]  map drive X: to a host folder or FAT disk image;\n"
         "                       ':ro' makes it write-protected (repeatable;\n"
         "                       default: C: is the current folder)\n"
         "  --start X:\\DIR       current drive and directory at start\n"
         "                       (default: C:\\, else the first drive's root)\n"
         "  --free-memory BYTES  largest free DOS memory block (default 614400)\n"
         "  --keys FILE          read the key codes from FILE, no terminal\n"
         "                       (one byte a key, 0 and the scan code for extended keys)\n"
         "  --screen FILE        write the final screen to FILE\n"
         "  --sound FILE         render the speaker into a WAV file\n"
         "  --report FILE        append the result lines of every run to FILE\n"
         "  --backup DIR         copy every file to DIR/X/PATH before cleaning it\n"
         "  --memory FILE[@SSSS:OOOO]\n"
         "                       the first MiB of memory from a raw image, with\n"
         "                       DOS's list of lists at SSSS:OOOO (default 0116:0026)\n"
         "  --turbo              pauses take no time\n"
         "  --help               show this help\n"
         "  --version            show the version\n"
         "  --batch scan|clean [OPTION]... PATH...\n"
         "                       scan or clean many folders, images and archives\n"
         "                       without a keyboard (see zub --batch --help)\n"
         "\n"
         "Exit codes: 0 orderly end, 1 I/O failure, 2 usage error, 3 key script used up.\n";
}

}  // namespace zub::launcher
