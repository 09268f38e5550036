// The interrupt-13h vector of a real PC as the program sees it: the
// handler found there (reached by a far call, as an interrupt reaches it)
// or a handler of the program's own, entered through startup.asm on a
// stack of its own whoever raises the interrupt. A call that handler
// passes on to the one found reaches it with every register of its caller,
// and every register that one answers goes back to the caller.
#pragma once

#include "platform/bios.h"
#include "platform/dos/real_mode.h"

namespace zub {

// The registers of a disk-service call as the handlers take them; ES:BX
// counts as the pointer buffer when it lies in the program's data segment.
// The buffer goes out as ES:BX and as DS:SI (where 48h writes); AX, BX, CX
// and the carry come back.
RealRegisters DiskCallRegisters(const DiskRegisters& d);
void TakeDiskCallResult(const RealRegisters& r, DiskRegisters& d);

// A handler that was on the vector before the program looked.
class FarVectorHandler final : public DiskServiceHandler {
 public:
  void Handle(DiskRegisters& registers) override;

  InterruptVector address;
};

class DiskVector {
 public:
  DiskServiceHandler* Get();
  void Set(DiskServiceHandler* handler);
  // Puts back the vector found before the program's handler went on it,
  // before the program ends.
  void Release();

 private:
  FarVectorHandler found_;
  InterruptVector outside_;  // on the vector before the program's handler
};

}  // namespace zub
