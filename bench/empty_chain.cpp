// The eleven do-nothing handlers that the core pass is measured against.
#include "empty_chain.h"

#include <array>

namespace kelvor::bench {
namespace {

// Each handler is a distinct function, as in the real chain, so that the calls
// stay indirect calls to eleven different targets.
template <int N>
[[gnu::noinline]] void emptyHandler(Panel& panel, int gadget) {
    asm volatile("" : : "r"(&panel), "r"(gadget) : "memory");
}

const std::array<Handler, 11> EmptyChain{
    emptyHandler<0>, emptyHandler<1>, emptyHandler<2>, emptyHandler<3>, emptyHandler<4>,  emptyHandler<5>,
    emptyHandler<6>, emptyHandler<7>, emptyHandler<8>, emptyHandler<9>, emptyHandler<10>,
};

}  // namespace

void runEmptyChain(Panel& panel, int gadget) {
    for (const Handler handler : EmptyChain) handler(panel, gadget);
}

}  // namespace kelvor::bench
