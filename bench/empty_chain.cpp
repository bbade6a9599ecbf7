// SPDX-License-Identifier: GPL-3.0-or-later
// The do-nothing handlers that the core pass is measured against.
#include "empty_chain.h"

#include <array>
#include <cstddef>
#include <utility>

namespace kelvor::bench {
namespace {

// Each handler is a distinct function, as in the real chain, so that the calls
// stay indirect calls to as many different targets.
template <std::size_t N>
[[gnu::noinline]] void emptyHandler(Panel& panel, int gadget) {
    asm volatile("" : : "r"(&panel), "r"(gadget) : "memory");
}

template <std::size_t... N>
constexpr std::array<Handler, sizeof...(N)> emptyChainOf(std::index_sequence<N...>) {
    return {emptyHandler<N>...};
}

// As long as the real chain.
const auto EmptyChain = emptyChainOf(std::make_index_sequence<HandlerChain.size()>{});

}  // namespace

void runEmptyChain(Panel& panel, int gadget) {
    for (const Handler handler : EmptyChain) handler(panel, gadget);
}

}  // namespace kelvor::bench
