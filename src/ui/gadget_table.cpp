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

constexpr GadgetKind Text = GadgetKind::Text;
constexpr GadgetKind Bordered = GadgetKind::BorderedText;
constexpr GadgetKind Button = GadgetKind::Button;
constexpr GadgetKind PortList = GadgetKind::PortList;
// The first line of a two-line label: its font waits for the second line.
constexpr bool FontAfterSecondLine = true;

}  // namespace

constexpr std::array<Gadget, 61> Gadgets{{
    // Command buttons and the bottom separator line.
    {gid::ReadSettings, Button, {40, 320, 200, 30}, "Получить настройки из контроллера", DefaultFont},
    {gid::WriteSettings, Button, {380, 320, 200, 30}, "Записать настройки в контроллер", DefaultFont},
    {gid::BottomRule, Text, {5, 350, 625, 13}, WideRule.view(), DefaultFont},
    // Start portion.
    {gid::StartPortionLabel1, Text, {10, 15, 120, 20}, "   Длительность", 3, FontAfterSecondLine},
    {gid::StartPortionLabel2, Text, {10, 30, 120, 20}, "стартовой порции", 3},
    {gid::StartPortionBox, Bordered, {135, 10, 60, 41}, " 0.1", 2},
    {gid::StartPortionUp, Button, {200, 10, 20, 20}, "+", DefaultFont},
    {gid::StartPortionDown, Button, {200, 31, 20, 20}, "-", DefaultFont},
    {gid::StartPortionUnit, Text, {225, 23, 40, 30}, "сек", 1},
    {gid::StartPortionRule, Text, {5, 55, 300, 13}, LeftRule.view(), DefaultFont},
    {gid::EconomizerRule, Text, {5, 180, 300, 13}, LeftRule.view(), DefaultFont},
    // Economizer.
    {gid::EconomizerOn, Button, {10, 80, 120, 25}, "Вкл экономайзер", DefaultFont},
    {gid::EconomizerOff, Button, {140, 80, 120, 25}, "Выкл экономайзер", DefaultFont},
    {gid::EconomizerDelayLabel1, Text, {10, 114, 110, 20}, "     Задержка", 3, FontAfterSecondLine},
    {gid::EconomizerDelayLabel2, Text, {10, 129, 110, 20}, "  экономайзера", 3},
    {gid::EconomizerDelayBox, Bordered, {125, 110, 70, 41}, " 0.35", 2},
    {gid::EconomizerDelayUp, Button, {200, 110, 20, 20}, "+", DefaultFont},
    {gid::EconomizerDelayDown, Button, {200, 131, 20, 20}, "-", DefaultFont},
    {gid::EconomizerDelayUnit, Text, {225, 123, 40, 30}, "сек", 1},
    {gid::EconomizerStatus, Text, {10, 155, 250, 28}, " Экономайзер включен", 1},
    // Injector and reducer delays, and the line above the command buttons.
    {gid::InjectorDelayLabel1, Text, {10, 210, 110, 20}, "   Задержка для", 3, FontAfterSecondLine},
    {gid::InjectorDelayLabel2, Text, {10, 225, 110, 20}, "       форсунок", 3},
    {gid::InjectorDelayBox, Bordered, {125, 205, 70, 41}, " 0.05", 2},
    {gid::InjectorDelayUp, Button, {200, 205, 20, 20}, "+", DefaultFont},
    {gid::InjectorDelayDown, Button, {200, 226, 20, 20}, "-", DefaultFont},
    {gid::InjectorDelayUnit, Text, {225, 218, 40, 30}, "сек", 1},
    {gid::ReducerDelayLabel1, Text, {10, 260, 110, 20}, "   Задержка для", 3, FontAfterSecondLine},
    {gid::ReducerDelayLabel2, Text, {10, 275, 110, 20}, "      редуктора", 3},
    {gid::ReducerDelayBox, Bordered, {125, 255, 70, 41}, " 0.05", 2},
    {gid::ReducerDelayUp, Button, {200, 255, 20, 20}, "+", DefaultFont},
    {gid::ReducerDelayDown, Button, {200, 276, 20, 20}, "-", DefaultFont},
    {gid::ReducerDelayUnit, Text, {225, 268, 40, 30}, "сек", 1},
    {gid::CommandsRule, Text, {5, 295, 625, 13}, WideRule.view(), DefaultFont},
    // Automatic mode.
    {gid::AutomaticModeHeading, Text, {350, 20, 280, 30}, "Автоматический режим", 1},
    {gid::HeadingRule, Text, {320, 40, 340, 13}, RightRule.view(), DefaultFont},
    {gid::ActivationTemperatureLabel1, Text, {330, 65, 110, 20}, "  Температура", 3, FontAfterSecondLine},
    {gid::ActivationTemperatureLabel2, Text, {330, 82, 110, 20}, "активации ГБО", 3},
    {gid::ActivationTemperatureBox, Bordered, {440, 64, 65, 41}, "   0", 2},
    {gid::ActivationTemperatureUp, Button, {510, 63, 20, 20}, "+", DefaultFont},
    {gid::ActivationTemperatureDown, Button, {510, 84, 20, 20}, "-", DefaultFont},
    {gid::ActivationTemperatureUnit, Text, {535, 76, 80, 30}, "град.C", 1},
    {gid::TemperatureRule, Text, {320, 105, 340, 13}, RightRule.view(), DefaultFont},
    {gid::PedalReactionOn, Button, {330, 135, 140, 25}, "Задействовать педаль", DefaultFont},
    {gid::PedalReactionOff, Button, {480, 135, 140, 25}, "Отключить реакцию", DefaultFont},
    {gid::PetrolSwitchLevelLabel1, Text, {340, 172, 110, 20}, "   Переключение", 3, FontAfterSecondLine},
    {gid::PetrolSwitchLevelLabel2, Text, {340, 187, 110, 20}, "       на бензин", 3},
    {gid::PetrolSwitchLevelBox, Bordered, {460, 169, 65, 41}, "  40", 2},
    {gid::PetrolSwitchLevelUp, Button, {530, 168, 20, 20}, "+", DefaultFont},
    {gid::PetrolSwitchLevelDown, Button, {530, 189, 20, 20}, "-", DefaultFont},
    {gid::PetrolSwitchLevelUnit, Text, {555, 175, 40, 30}, "%", 2},
    {gid::GasSwitchLevelLabel1, Text, {340, 222, 110, 20}, "   Переключение", 3, FontAfterSecondLine},
    {gid::GasSwitchLevelLabel2, Text, {340, 237, 110, 20}, "      на газ", 3},
    {gid::GasSwitchLevelBox, Bordered, {460, 219, 65, 41}, "  30", 2},
    {gid::GasSwitchLevelUp, Button, {530, 218, 20, 20}, "+", DefaultFont},
    {gid::GasSwitchLevelDown, Button, {530, 239, 20, 20}, "-", DefaultFont},
    {gid::GasSwitchLevelUnit, Text, {555, 225, 40, 30}, "%", 2},
    // Nine leading spaces at start-up, eight in PedalReactionOnText later. On purpose: keep both.
    {gid::PedalReactionStatus, Text, {320, 265, 310, 28}, "         Педаль задействована", 4},
    // Port row.
    {gid::PortLabel, Text, {10, 375, 25, 15}, "Порт", DefaultFont},
    {gid::PortList, PortList, {45, 372, 70, 20}, "", DefaultFont},
    {gid::PortStatus, Text, {130, 375, 200, 15}, "", DefaultFont},
    {gid::LinkStatus, Bordered, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 3},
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
