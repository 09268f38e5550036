// The real-mode machine as the DOS build reaches it: software interrupts
// with every register given (startup.asm), and memory outside the
// program's data segment, reached through a segment register.
#pragma once

#include <cstdint>

namespace zub {

// The registers of one software interrupt; DS is always the program's data
// segment. flags: FLAGS as the call left them (bit 0 the carry).
struct RealRegisters {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;

  bool Carry() const { return (flags & 1) != 0; }
  std::uint8_t Ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t Al() const { return static_cast<std::uint8_t>(ax); }
};

// The registers of an interrupt raised elsewhere, as its caller set them
// or as a handler leaves them: BP and DS too.
struct CallerRegisters : RealRegisters {
  std::uint16_t bp = 0;
  std::uint16_t ds = 0;
};
static_assert(sizeof(CallerRegisters) == 20, "startup.asm's layout");

// An entry of the interrupt vector table: offset, then segment.
struct InterruptVector {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};

// The routines of startup.asm take their arguments on the stack, whatever
// the compiler passes in registers elsewhere.
#define ZUB_STACK_ARGUMENTS __attribute__((regparm(0)))

extern "C" {
ZUB_STACK_ARGUMENTS void zub_int_10h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_11h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_13h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_15h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_21h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_25h(RealRegisters* r);
ZUB_STACK_ARGUMENTS void zub_int_26h(RealRegisters* r);
// A far call of the handler at vector as an interrupt with every
// register of r (BP, DS and FLAGS too) reaches it.
ZUB_STACK_ARGUMENTS void zub_far_interrupt(InterruptVector vector, CallerRegisters* r);
// The entry of the program's interrupt-13h handler, and the vector it goes
// on to when raised again while it runs (both in the code segment); the
// registers of the call it is in, which go back to its caller.
void zub_disk_service_entry();
extern InterruptVector zub_disk_chain;
extern CallerRegisters zub_disk_caller;
extern std::uint16_t zub_data_segment;
}

inline std::uint16_t CurrentFlags() {
  std::uint16_t flags;
  asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
  return flags;
}

inline std::uint16_t CodeSegment() {
  std::uint16_t cs;
  asm("mov %%cs, %0" : "=r"(cs));
  return cs;
}

// The data-segment offset of an object of the program.
inline std::uint16_t NearOffset(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The far copies move four bytes a step, the last few one by one.
inline void CopyFromFar(std::uint16_t segment, std::uint16_t offset, void* dst,
                        std::uint16_t count) {
  std::uint32_t src = offset;
  std::uint32_t quads = count / 4u;
  std::uint32_t rest = count % 4u;
  asm volatile("pushw %%ds\n\tmov %w[seg], %%ds\n\trep movsl\n\tmov %[rest], %%ecx\n\t"
               "rep movsb\n\tpopw %%ds"
               : "+S"(src), "+D"(dst), "+c"(quads)
               : [seg] "a"(segment), [rest] "r"(rest)
               : "memory");
}

inline void CopyToFar(std::uint16_t segment, std::uint16_t offset, const void* src,
                      std::uint16_t count) {
  std::uint32_t dst = offset;
  std::uint32_t quads = count / 4u;
  std::uint32_t rest = count % 4u;
  asm volatile("pushw %%es\n\tmov %w[seg], %%es\n\trep movsl\n\tmov %[rest], %%ecx\n\t"
               "rep movsb\n\tpopw %%es"
               : "+S"(src), "+D"(dst), "+c"(quads)
               : [seg] "a"(segment), [rest] "r"(rest)
               : "memory");
}

inline std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  std::uint32_t at = offset;
  asm volatile("mov %w[seg], %%fs\n\tmovb %%fs:(%%esi), %[value]"
               : [value] "=q"(value)
               : [seg] "r"(segment), "S"(at)
               : "memory");
  return value;
}

inline void OutPort(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

inline std::uint8_t InPort(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

}  // namespace zub
