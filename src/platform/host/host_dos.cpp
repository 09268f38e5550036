#include "platform/host/host_dos.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace zub::host {

namespace fs = std::filesystem;

namespace {

class VectorBlock final : public FarBlock {
 public:
  explicit VectorBlock(std::uint16_t bytes) : bytes_(bytes) {}
  void Read(std::uint16_t offset, std::uint8_t* dst, std::uint16_t count) override {
    for (std::uint16_t i = 0; i < count && std::size_t{offset} + i < bytes_.size(); ++i) {
      dst[i] = bytes_[offset + i];
    }
  }
  void Write(std::uint16_t offset, const std::uint8_t* src, std::uint16_t count) override {
    for (std::uint16_t i = 0; i < count && std::size_t{offset} + i < bytes_.size(); ++i) {
      bytes_[offset + i] = src[i];
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::string ToStd(const PString& s) {
  std::string out;
  for (std::uint8_t i = 0; i < s.Length() && s[i] != '\0'; ++i) out.push_back(s[i]);
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string CheckDriveMounts(const std::vector<DriveMount>& mounts) {
  bool seen[26] = {};
  for (const DriveMount& mount : mounts) {
    int letter = std::toupper(static_cast<unsigned char>(mount.letter));
    if (letter < 'A' || letter > 'Z') return std::string("not a drive letter: ") + mount.letter;
    if (seen[letter - 'A']) return std::string("two sources for drive ") + char(letter) + ":";
    seen[letter - 'A'] = true;
    std::error_code ec;
    if (!fs::is_directory(mount.source, ec)) return "no such folder: " + mount.source;
  }
  return std::string();
}

struct HostDos::Drive {
  fs::path root;
  bool read_only = false;
  std::vector<std::string> current;  // components of the current directory

  // The host folder of a list of DOS components, or empty when missing.
  fs::path Resolve(const std::vector<std::string>& components) const {
    fs::path at = root;
    for (const std::string& name : components) {
      std::error_code ec;
      fs::path found;
      for (const auto& entry : fs::directory_iterator(at, ec)) {
        if (Upper(entry.path().filename().string()) == name) {
          found = entry.path();
          break;
        }
      }
      if (found.empty() || !fs::is_directory(found, ec)) return {};
      at = found;
    }
    return at;
  }
};

HostDos::HostDos(std::vector<DriveMount> mounts, std::uint32_t free_memory, EndHandler end)
    : drives_(26), free_memory_(free_memory), end_(std::move(end)) {
  bool first = true;
  for (const DriveMount& mount : mounts) {
    auto drive = std::make_unique<Drive>();
    drive->root = mount.source;
    drive->read_only = mount.read_only;
    std::uint8_t index = static_cast<std::uint8_t>(std::toupper(mount.letter) - 'A');
    if (first) current_drive_ = index;
    first = false;
    drives_[index] = std::move(drive);
  }
  if (drives_[2] != nullptr) current_drive_ = 2;
}

HostDos::~HostDos() = default;

HostDos::Drive* HostDos::DriveAt(std::uint8_t drive) {
  return drive < drives_.size() ? drives_[drive].get() : nullptr;
}

int HostDos::diskette_drives() const {
  return (drives_[0] != nullptr ? 1 : 0) + (drives_[1] != nullptr ? 1 : 0);
}

void HostDos::SelectDisk(std::uint8_t drive) {
  ++calls_;
  if (DriveAt(drive) != nullptr) current_drive_ = drive;
}

std::uint8_t HostDos::CurrentDrive() {
  ++calls_;
  return current_drive_;
}

DosReply HostDos::GetCurrentDirectory(std::uint8_t drive, PString& path) {
  ++calls_;
  Drive* d = DriveAt(drive == 0 ? current_drive_ : static_cast<std::uint8_t>(drive - 1));
  if (d == nullptr) return {true, dos_error::kInvalidDrive};
  path = PString();
  for (std::size_t i = 0; i < d->current.size(); ++i) {
    if (i > 0) path.Append('\\');
    path.Append(d->current[i].c_str());
  }
  return {false, 0x0100};
}

DosReply HostDos::ChangeDirectory(const PString& path) {
  ++calls_;
  std::string text = ToStd(path);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  Drive* d = DriveAt(current_drive_);
  if (text.size() >= 2 && text[1] == ':') {
    d = DriveAt(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(text[0])) - 'A'));
    text = text.substr(2);
  }
  if (d == nullptr) return {true, dos_error::kPathNotFound};
  std::vector<std::string> components = d->current;
  if (!text.empty() && text[0] == '\\') {
    components.clear();
    text = text.substr(1);
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string name = Upper(text.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (components.empty()) return {true, dos_error::kPathNotFound};
      components.pop_back();
      continue;
    }
    components.push_back(name);
  }
  if (d->Resolve(components).empty()) return {true, dos_error::kPathNotFound};
  d->current = components;
  return {false, 0};
}

DosReply HostDos::FindFirst(const PString&, std::uint8_t, SearchRecord&) {
  ++calls_;
  return {true, dos_error::kNoMoreFiles};
}

DosReply HostDos::FindNext(SearchRecord&) {
  ++calls_;
  return {true, dos_error::kNoMoreFiles};
}

DosReply HostDos::Open(const PString&, std::uint8_t) {
  ++calls_;
  return {true, dos_error::kFileNotFound};
}

DosReply HostDos::Close(std::uint16_t) {
  ++calls_;
  return {true, dos_error::kInvalidHandle};
}

DosReply HostDos::Read(std::uint16_t, std::uint8_t*, std::uint16_t) {
  ++calls_;
  return {true, dos_error::kInvalidHandle};
}

DosReply HostDos::Write(std::uint16_t, const std::uint8_t*, std::uint16_t) {
  ++calls_;
  return {true, dos_error::kInvalidHandle};
}

DosReply HostDos::Seek(std::uint16_t, std::uint8_t, std::int32_t, std::uint32_t&) {
  ++calls_;
  return {true, dos_error::kInvalidHandle};
}

DosReply HostDos::Delete(const PString&) {
  ++calls_;
  return {true, dos_error::kFileNotFound};
}

DosReply HostDos::GetAttributes(const PString&, std::uint16_t&) {
  ++calls_;
  return {true, dos_error::kFileNotFound};
}

DosReply HostDos::SetAttributes(const PString&, std::uint16_t) {
  ++calls_;
  return {true, dos_error::kFileNotFound};
}

void HostDos::DiskReset() { ++calls_; }

std::uint32_t HostDos::LargestFreeBlock() {
  ++calls_;
  return free_memory_;
}

FarBlock* HostDos::AllocateBlock(std::uint16_t bytes) {
  ++calls_;
  std::uint32_t paragraphs_bytes = (std::uint32_t{bytes} + 15u) / 16u * 16u;
  if (paragraphs_bytes > free_memory_) return nullptr;
  free_memory_ -= paragraphs_bytes;
  blocks_.push_back(std::make_unique<VectorBlock>(bytes));
  return blocks_.back().get();
}

DiskServiceHandler* HostDos::GetDiskServiceVector() {
  ++calls_;
  return disk_vector_;
}

void HostDos::SetDiskServiceVector(DiskServiceHandler* handler) {
  ++calls_;
  disk_vector_ = handler;
}

DosReply HostDos::AbsoluteRead(std::uint8_t, std::uint32_t, std::uint16_t, std::uint8_t*) {
  ++calls_;
  return {true, dos_error::kGeneralFailure};
}

DosReply HostDos::AbsoluteWrite(std::uint8_t, std::uint32_t, std::uint16_t,
                                const std::uint8_t*) {
  ++calls_;
  return {true, dos_error::kGeneralFailure};
}

void HostDos::SetCtrlBreakCheck(bool on) {
  ++calls_;
  ctrl_break_check_ = on;
}

void HostDos::Terminate(std::uint8_t exit_code) {
  end_(exit_code, std::string());
  std::abort();
}

void HostDos::StopOnIoError(const char* report) {
  end_(1, report);
  std::abort();
}

}  // namespace zub::host
