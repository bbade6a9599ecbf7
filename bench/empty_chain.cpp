// The eleven do-nothing links that the core pass is measured against.
#include "empty_chain.h"

#include <array>

namespace kelvor::bench {
namespace {

// Each link is a distinct function, as in the real chain, so that the calls
// stay indirect calls to eleven different targets.
template <int N>
[[gnu::noinline]] void emptyLink(Panel& panel, int gadget) {
    asm volatile("" : : "r"(&panel), "r"(gadget) : "memory");
}

const std::array<Link, 11> EmptyChain{
    emptyLink<0>, emptyLink<1>, emptyLink<2>, emptyLink<3>, emptyLink<4>,  emptyLink<5>,
    emptyLink<6>, emptyLink<7>, emptyLink<8>, emptyLink<9>, emptyLink<10>,
};

}  // namespace

void runEmptyChain(Panel& panel, int gadget) {
    for (const Link link : EmptyChain) link(panel, gadget);
}

}  // namespace kelvor::bench
