// One running instance per session: the first launch owns a bus name, later ones hand over and end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel {

enum class Instance { Primary, HandedOver };

// `on_second_launch` runs on the main thread of the primary instance.
std::variant<Instance, std::string> claim_single_instance(std::string_view app_id, int argc, char** argv,
                                                           std::function<void()> on_second_launch);

}  // namespace ostrel
