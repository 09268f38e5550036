/*
 * Turns the records of one scanned drive into report lines, in the order they are stored.
 * FormatUnit chooses by format: TextLine joins fields with tabs, JsonRecord builds an object that
 * is dumped on one line. Both write the unit's path and source again for each record, so that a
 * line can be read by itself.
 */
#include "launcher/batch_report.h"

#include <nlohmann/json.hpp>

#include "platform/host/report_journal.h"

namespace zub::launcher {

namespace {

using host::ReportJournal;
using Json = nlohmann::ordered_json;

// Host paths and member names go through here; DOS paths, virus names and message texts are
// written as they are.
std::string Shown(const std::string& host_path) { return ReportJournal::EscapedHostPath(host_path); }

// The scanned drive as the report names it: the folder, image or archive,
// and for an image inside an archive its member after "::".
std::string DriveName(const UnitReport& unit) {
  std::string name = Shown(unit.source);
  if (!unit.member.empty()) name += "::" + Shown(unit.member);
  return name;
}

// Where a record happened, by its full path: a host file, an archive's
// member, or a DOS path on an image, after the drive's name.
std::string Place(const UnitReport& unit, const BatchRecord& record) {
  // The order matters: a host path stands alone, while the others follow the drive's name. For
  // source a.zip, member d.img and a find in BOOT SECTOR the result is a.zip::d.img::BOOT SECTOR.
  if (!record.host_path.empty()) return Shown(record.host_path);
  if (record.dos_path.empty()) return DriveName(unit);
  if (!record.archive_member.empty()) return DriveName(unit) + "::" + Shown(record.archive_member);
  return DriveName(unit) + "::" + record.dos_path;
}

const char* ModeName(const UnitReport& unit) { return unit.cleaning ? "clean" : "scan"; }

std::string TextLine(const UnitReport& unit, const BatchRecord& record) {
  std::string line = Shown(unit.path) + '\t';
  switch (record.type) {
    case BatchRecord::Type::kFind:
      line += "found\t" + record.virus + '\t' + Place(unit, record);
      // A further field, there only when a cleaning was tried or declined, so a find has three or
      // four fields after the PATH.
      if (record.cleaned) line += '\t' + record.outcome;
      break;
    case BatchRecord::Type::kMessage:
      line += "message\t" + record.text + '\t' + DriveName(unit);
      break;
    case BatchRecord::Type::kError:
      line += "error\t" + record.error + ": " + record.text + '\t' + Place(unit, record);
      break;
    case BatchRecord::Type::kSummary:
      // Ends like "scan: found 2, removed 0, not scanned 1", with how the run ended and the copy
      // added only when they are set.
      line += "summary\t" + DriveName(unit) + '\t' + ModeName(unit) + ": found " +
              std::to_string(record.found) + ", removed " + std::to_string(record.removed_count) +
              ", not scanned " + std::to_string(record.not_scanned);
      if (!record.ended.empty()) line += ", " + record.ended;
      if (!unit.output.empty()) line += ", copy " + Shown(unit.output);
      break;
  }
  return line + '\n';
}

// A default-built Json is null, so an empty text reads as absent rather than as an empty string.
Json NullOr(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json JsonRecord(const UnitReport& unit, const BatchRecord& record) {
  // Indexed by the enum's value, so the order must stay that of BatchRecord::Type.
  static const char* const kTypes[] = {"find", "message", "error", "summary"};
  Json json;
  json["type"] = kTypes[static_cast<int>(record.type)];
  json["path"] = Shown(unit.path);
  json["source"] = Shown(unit.source);
  json["member"] = NullOr(Shown(unit.member));
  json["drive"] = NullOr(unit.drive);
  json["mode"] = ModeName(unit);
  switch (record.type) {
    case BatchRecord::Type::kFind:
      json["dos_path"] = record.dos_path;
      json["host_path"] = NullOr(Shown(record.host_path));
      json["archive_member"] = NullOr(Shown(record.archive_member));
      // Memory is tested first, so it wins if boot_area is set too.
      json["kind"] = record.memory ? "memory" : record.boot_area ? "boot area" : "file";
      json["entry"] = record.entry;
      json["virus"] = record.virus;
      json["position"] = record.boot_area || record.memory ? Json() : Json(record.position);
      json["outcome"] = record.cleaned ? Json(record.outcome) : Json();
      // Null when no cleaning was tried or declined; false when one was and the virus is not gone.
      json["removed"] = record.cleaned ? Json(record.removed) : Json();
      break;
    case BatchRecord::Type::kMessage:
      json["text"] = record.text;
      break;
    case BatchRecord::Type::kError:
      json["error"] = record.error;
      json["text"] = record.text;
      json["dos_path"] = NullOr(record.dos_path);
      json["host_path"] = NullOr(Shown(record.host_path));
      json["archive_member"] = NullOr(Shown(record.archive_member));
      break;
    case BatchRecord::Type::kSummary:
      json["found"] = record.found;
      json["removed"] = record.removed_count;
      json["not_scanned"] = record.not_scanned;
      json["ended"] = NullOr(record.ended);
      json["output"] = NullOr(Shown(unit.output));
      break;
  }
  return json;
}

}  // namespace

// A unit without records gives an empty string.
std::string FormatUnit(const UnitReport& unit, BatchOptions::Format format) {
  std::string lines;
  for (const BatchRecord& record : unit.records) {
    if (format == BatchOptions::Format::kText) {
      lines += TextLine(unit, record);
    } else {
      // An indent of -1 keeps the object on one line, and line ends inside texts are escaped. With
      // replace, bytes that are not valid UTF-8 become U+FFFD, where the default handler would
      // throw.
      lines += JsonRecord(unit, record).dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    }
  }
  return lines;
}

}  // namespace zub::launcher
