#include "platform/dos/disk_vector.h"

namespace zub {

namespace {

constexpr std::uint8_t kDiskServiceVector = 0x13;

// The program's handler while it is on the vector.
DiskServiceHandler* installed_handler = nullptr;

// The call the program's handler is answering, as it is handed to that
// handler: where it goes on through the vector, it goes on with every
// register of its caller (zub_disk_caller).
DiskRegisters entered_call;

std::uint16_t CodeOffset(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

InterruptVector OwnEntry() {
  InterruptVector entry;
  entry.offset = CodeOffset(reinterpret_cast<const void*>(&zub_disk_service_entry));
  entry.segment = CodeSegment();
  return entry;
}

InterruptVector ReadVector() {
  RealRegisters r;
  r.ax = 0x3500 | kDiskServiceVector;
  zub_int_21h(&r);
  InterruptVector address;
  address.offset = r.bx;
  address.segment = r.es;
  return address;
}

// DOS 25h takes the handler in DS:DX; DS is the program's data segment, so
// the vector is written the way DOS writes it, with interrupts off.
void WriteVector(InterruptVector address) {
  // Four bytes to a vector, so 13h lies at 0000:004C.
  constexpr std::uint16_t kVectorOffset = 4 * kDiskServiceVector;
  asm volatile("cli" ::: "memory");
  CopyToFar(0, kVectorOffset, &address, sizeof address);
  asm volatile("sti" ::: "memory");
}

// The registers a call goes on with: those of a call of the program's own
// (with the flags it runs with) in own; the entered call's are its
// caller's, with those of the DiskRegisters as the program's handler
// passes them on, and the answers land there for the caller.
CallerRegisters& CallRegisters(const DiskRegisters& d, CallerRegisters& own) {
  if (&d != &entered_call) {
    static_cast<RealRegisters&>(own) = DiskCallRegisters(d);
    own.ds = zub_data_segment;
    own.flags = CurrentFlags();
    return own;
  }
  CallerRegisters& r = zub_disk_caller;
  r.ax = d.ax;
  r.bx = d.bx;
  r.cx = d.cx;
  r.dx = d.dx;
  r.es = d.es;
  return r;
}

}  // namespace

RealRegisters DiskCallRegisters(const DiskRegisters& d) {
  RealRegisters r;
  r.ax = d.ax;
  r.cx = d.cx;
  r.dx = d.dx;
  r.es = d.es;
  r.bx = d.bx;
  if (d.buffer != nullptr) {
    r.es = zub_data_segment;
    r.bx = NearOffset(d.buffer);
    r.si = r.bx;  // DS:SI for 48h; DS is the data segment already
  }
  return r;
}

void TakeDiskCallResult(const RealRegisters& r, DiskRegisters& d) {
  d.ax = r.ax;
  d.bx = r.bx;
  d.cx = r.cx;
  d.carry = r.Carry();
}

void FarVectorHandler::Handle(DiskRegisters& registers) {
  CallerRegisters own;
  CallerRegisters& r = CallRegisters(registers, own);
  zub_far_interrupt(address, &r);
  TakeDiskCallResult(r, registers);
}

DiskServiceHandler* DiskVector::Get() {
  const InterruptVector current = ReadVector();
  const InterruptVector own = OwnEntry();
  // The pointer alone does not settle it: another program may have put its own vector on top
  // since.
  if (installed_handler != nullptr && current.offset == own.offset &&
      current.segment == own.segment) {
    return installed_handler;
  }
  // There is one found_, so a later Get can change the address behind a pointer handed out
  // earlier.
  found_.address = current;
  return &found_;
}

void DiskVector::Set(DiskServiceHandler* handler) {
  if (handler == &found_) {
    WriteVector(found_.address);
    installed_handler = nullptr;
    return;
  }
  const InterruptVector current = ReadVector();
  const InterruptVector own = OwnEntry();
  // With the own entry already on the vector, outside_ must stay as it is; otherwise the chain
  // would lead back to this program.
  if (current.offset != own.offset || current.segment != own.segment) outside_ = current;
  CopyToFar(CodeSegment(), CodeOffset(&zub_disk_chain), &outside_, sizeof outside_);
  installed_handler = handler;
  // Last, because from here on an interrupt may arrive and needs both the chain and the handler in
  // place.
  WriteVector(own);
}

void DiskVector::Release() {
  if (installed_handler == nullptr) return;
  WriteVector(outside_);
  installed_handler = nullptr;
}

}  // namespace zub

// Entered from startup.asm with the caller's registers in zub_disk_caller;
// AX, BX, CX and the carry the handler leaves go back to the caller, with
// the other registers as the call left them (the caller's, or those of the
// handler the call went on to).
extern "C" void ZubDiskServiceEntry() {
  zub::CallerRegisters& r = zub::zub_disk_caller;
  const std::uint16_t caller_flags = r.flags;
  zub::DiskRegisters& d = zub::entered_call;
  d = zub::DiskRegisters{};
  d.ax = r.ax;
  d.bx = r.bx;
  d.cx = r.cx;
  d.dx = r.dx;
  d.es = r.es;
  if (r.es == zub::zub_data_segment) {
    d.buffer = reinterpret_cast<std::uint8_t*>(std::uintptr_t{r.bx});
  }
  d.carry = r.Carry();
  if (zub::installed_handler != nullptr) zub::installed_handler->Handle(d);
  r.ax = d.ax;
  r.bx = d.bx;
  r.cx = d.cx;
  r.flags = static_cast<std::uint16_t>((caller_flags & ~1u) | (d.carry ? 1u : 0u));
}
