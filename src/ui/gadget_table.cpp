// The gadget table of MainWindow: number, kind, rectangle, initial text and
// font of each gadget, in creation order.
#include "ui/gadget_table.h"

#include <algorithm>

namespace kelvor {
namespace {

// A text of N copies of one character, built at compile time.
template <std::size_t N>
struct Repeated {
    char data[N + 1]{};
    constexpr explicit Repeated(char c) {
        for (std::size_t i = 0; i < N; ++i) data[i] = c;
    }
    constexpr std::string_view view() const { return {data, N}; }
};

constexpr Repeated<107> WideRule{'_'};
constexpr Repeated<44> LeftRule{'_'};
constexpr Repeated<51> RightRule{'_'};

constexpr GadgetKind T = GadgetKind::Text;
constexpr GadgetKind B = GadgetKind::BorderedText;
constexpr GadgetKind P = GadgetKind::Button;
constexpr GadgetKind L = GadgetKind::PortList;
constexpr int D = DefaultFont;
constexpr bool Defer = true;

}  // namespace

constexpr std::array<Gadget, 61> Gadgets{{
    // Command buttons and the bottom separator line.
    {110, P, {40, 320, 200, 30}, "Получить настройки из контроллера", D},
    {111, P, {380, 320, 200, 30}, "Записать настройки в контроллер", D},
    {51, T, {5, 350, 625, 13}, WideRule.view(), D},
    // Start portion.
    {2, T, {10, 15, 120, 20}, "   Длительность", 3, Defer},
    {3, T, {10, 30, 120, 20}, "стартовой порции", 3},
    {4, B, {135, 10, 60, 41}, " 0.1", 2},
    {112, P, {200, 10, 20, 20}, "+", D},
    {113, P, {200, 31, 20, 20}, "-", D},
    {5, T, {225, 23, 40, 30}, "сек", 1},
    {76, T, {5, 55, 300, 13}, LeftRule.view(), D},
    {77, T, {5, 180, 300, 13}, LeftRule.view(), D},
    // Economizer.
    {6, P, {10, 80, 120, 25}, "Вкл экономайзер", D},
    {30, P, {140, 80, 120, 25}, "Выкл экономайзер", D},
    {7, T, {10, 114, 110, 20}, "     Задержка", 3, Defer},
    {8, T, {10, 129, 110, 20}, "  экономайзера", 3},
    {9, B, {125, 110, 70, 41}, " 0.35", 2},
    {114, P, {200, 110, 20, 20}, "+", D},
    {115, P, {200, 131, 20, 20}, "-", D},
    {10, T, {225, 123, 40, 30}, "сек", 1},
    {116, T, {10, 155, 250, 28}, " Экономайзер включен", 1},
    // Injector and reducer delays, and the line above the command buttons.
    {25, T, {10, 210, 110, 20}, "   Задержка для", 3, Defer},
    {26, T, {10, 225, 110, 20}, "       форсунок", 3},
    {27, B, {125, 205, 70, 41}, " 0.05", 2},
    {28, P, {200, 205, 20, 20}, "+", D},
    {29, P, {200, 226, 20, 20}, "-", D},
    {31, T, {225, 218, 40, 30}, "сек", 1},
    {32, T, {10, 260, 110, 20}, "   Задержка для", 3, Defer},
    {33, T, {10, 275, 110, 20}, "      редуктора", 3},
    {34, B, {125, 255, 70, 41}, " 0.05", 2},
    {35, P, {200, 255, 20, 20}, "+", D},
    {36, P, {200, 276, 20, 20}, "-", D},
    {37, T, {225, 268, 40, 30}, "сек", 1},
    {38, T, {5, 295, 625, 13}, WideRule.view(), D},
    // Automatic mode.
    {11, T, {350, 20, 280, 30}, "Автоматический режим", 1},
    {12, T, {320, 40, 340, 13}, RightRule.view(), D},
    {13, T, {330, 65, 110, 20}, "  Температура", 3, Defer},
    {14, T, {330, 82, 110, 20}, "активации ГБО", 3},
    {15, B, {440, 64, 65, 41}, "   0", 2},
    {16, P, {510, 63, 20, 20}, "+", D},
    {17, P, {510, 84, 20, 20}, "-", D},
    {18, T, {535, 76, 80, 30}, "град.C", 1},
    {19, T, {320, 105, 340, 13}, RightRule.view(), D},
    {20, P, {330, 135, 140, 25}, "Задействовать педаль", D},
    {21, P, {480, 135, 140, 25}, "Отключить реакцию", D},
    {22, T, {340, 172, 110, 20}, "   Переключение", 3, Defer},
    {23, T, {340, 187, 110, 20}, "       на бензин", 3},
    {40, B, {460, 169, 65, 41}, "  40", 2},
    {41, P, {530, 168, 20, 20}, "+", D},
    {42, P, {530, 189, 20, 20}, "-", D},
    {43, T, {555, 175, 40, 30}, "%", 2},
    {44, T, {340, 222, 110, 20}, "   Переключение", 3, Defer},
    {45, T, {340, 237, 110, 20}, "      на газ", 3},
    {46, B, {460, 219, 65, 41}, "  30", 2},
    {47, P, {530, 218, 20, 20}, "+", D},
    {48, P, {530, 239, 20, 20}, "-", D},
    {49, T, {555, 225, 40, 30}, "%", 2},
    {50, T, {320, 265, 310, 28}, "         Педаль задействована", 4},
    // Port row.
    {90, T, {10, 375, 25, 15}, "Порт", D},
    {91, L, {45, 372, 70, 20}, "", D},
    {92, T, {130, 375, 200, 15}, "", D},
    {93, B, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 3},
}};

namespace {

// The push buttons in creation order, then the port list. A table with more
// or fewer of them than the cycle has places does not compile.
constexpr std::array<int, 21> tabCycleOf(const std::array<Gadget, 61>& gadgets) {
    std::array<int, 21> cycle{};
    std::size_t next = 0;
    for (const Gadget& gadget : gadgets)
        if (gadget.kind == GadgetKind::Button) cycle[next++] = gadget.number;
    for (const Gadget& gadget : gadgets)
        if (gadget.kind == GadgetKind::PortList) cycle[next++] = gadget.number;
    if (next != cycle.size()) throw "the Tab cycle has places left empty";
    return cycle;
}

}  // namespace

constexpr std::array<int, 21> TabCycle = tabCycleOf(Gadgets);

std::optional<Gadget> findGadget(int number) {
    const auto it = std::find_if(Gadgets.begin(), Gadgets.end(),
                                 [number](const Gadget& g) { return g.number == number; });
    if (it == Gadgets.end()) return std::nullopt;
    return *it;
}

}  // namespace kelvor
