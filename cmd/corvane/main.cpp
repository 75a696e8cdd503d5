// The process entry: wires the process to the front door and exits with its code.
#include "internal/app/app.h"
#include "internal/kernel/outofmemory/outofmemory.h"

namespace {

// Set up before every other object in static storage of the program (the
// priority runs it first): the standard descriptors are the process's own
// before anything opens a file, and an allocation that fails anywhere, even in
// the construction of a table before main, ends the process in one line.
struct allocationFailureOwner {
  allocationFailureOwner() {
    corvane::app::OwnStandardDescriptors();
    corvane::outofmemory::Install();
  }
};
__attribute__((init_priority(101))) allocationFailureOwner installAllocationFailureOwner;

}  // namespace

int main(int argc, char** argv) { return corvane::app::Main(argc, argv); }
