/*
 * Builds the two sector images into the program from include files and hands out pointers that
 * stay valid for the whole run.
 */
#include "sysareas/boot_templates.h"

#include "kit/state.h"

namespace zub {
namespace {

constexpr std::uint8_t kBootSectorTemplate[] = {
#include "sysareas/templates/boot_sector.inc"
};
constexpr std::uint8_t kMbrTemplate[] = {
#include "sysareas/templates/mbr.inc"
};
// An image of another length stops the build.
static_assert(sizeof kBootSectorTemplate == kSectorBytes);
static_assert(sizeof kMbrTemplate == kSectorBytes);

}  // namespace

const std::uint8_t* BootSectorTemplate() { return kBootSectorTemplate; }
const std::uint8_t* MbrTemplate() { return kMbrTemplate; }

}  // namespace zub
