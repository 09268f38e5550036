/*
 * Builds full directory paths and steps a directory walk up and down one level. Entering a
 * directory records its first cluster and raises walk_depth; going to the parent lowers it. Each
 * successful entry therefore needs one return.
 */
#include "kit/dos_paths.h"

namespace zub {

PathString FullCurrentDirectory(ProgramState& s) {
  PString path;
  s.p.dos.GetCurrentDirectory(0, path);
  PathString full;
  // Drive 0 gives 'A', so drive 2 with DOS\UTIL gives C:\DOS\UTIL; DOS returns the path without a
  // leading backslash.
  full.Append(static_cast<char>('A' + s.p.dos.CurrentDrive())).Append(":\\").Append(path);
  return full;
}

void ChangeToParentDirectory(ProgramState& s) {
  if (s.p.dos.ChangeDirectory("..").carry) {
    s.p.dos.StopOnIoError("cannot change back to the parent directory");
  }
  if (s.walk_depth > 0) --s.walk_depth;
}

bool IsSubdirectory(const SearchRecord& entry) {
  if ((entry.attribute & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) != dos_attr::kDirectory) {
    return false;
  }
  const char* name = entry.name;
  const bool dot = name[0] == '.' && name[1] == '\0';
  const bool dot_dot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
  return !(dot || dot_dot);
}

namespace {

bool OnTheWalk(const ProgramState& s, std::uint16_t cluster) {
  // walk_depth can pass the 32 recorded clusters, so the second bound keeps the loop inside the
  // array.
  for (std::uint8_t i = 0; i < s.walk_depth && i < ProgramState::kWalkClusters; ++i) {
    if (s.walk_clusters[i] == cluster) return true;
  }
  return false;
}

}  // namespace

[[gnu::noinline]] bool EnterSubdirectory(ProgramState& s, const NameString& name) {
  if (s.p.dos.ChangeDirectory(name).carry) return false;
  const std::uint16_t cluster = s.p.dos.CurrentDirectoryCluster();
  // Cluster 0 means unknown, so it never counts as a repeat.
  if (cluster != 0 && OnTheWalk(s, cluster)) {
    // Counts the step already taken, because ChangeToParentDirectory takes one off again and the
    // depth must end unchanged.
    ++s.walk_depth;
    ChangeToParentDirectory(s);
    return false;
  }
  if (s.walk_depth < ProgramState::kWalkClusters) s.walk_clusters[s.walk_depth] = cluster;
  ++s.walk_depth;
  return true;
}

[[gnu::noinline]] DosReply FindFirstEntry(ProgramState& s, std::uint8_t attributes,
                                          SearchRecord& entry) {
  return s.p.dos.FindFirst("*.*", attributes, entry);
}

PathString WithTrailingBackslash(const PathString& path) {
  PathString result = path;
  if (result.Last() != '\\') result.Append('\\');
  return result;
}

PathString WithoutTrailingBlanks(const PathString& path) {
  std::uint8_t length = path.Length();
  while (length > 0 && path[static_cast<std::uint8_t>(length - 1)] == ' ') --length;
  return path.Sub(0, length);
}

}  // namespace zub
