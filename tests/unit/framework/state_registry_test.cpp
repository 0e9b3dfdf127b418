/*
 * Checks that StateRegistry finds a managed shared_ptr by its type and hands back that very
 * object, and that asking for an unmanaged type ends the process.
 */
#include "framework/state_registry.h"

#include <gtest/gtest.h>

namespace shell::framework {
namespace {

struct Counter {
  int value = 0;
};
struct NeverRegistered {};

TEST(StateRegistry, FindsStateByTypeAndSharesTheInstance) {
  StateRegistry registry;
  auto counter = std::make_shared<Counter>();
  registry.manage(counter);
  registry.get<Counter>().value = 7;
  EXPECT_EQ(counter->value, 7);
  EXPECT_EQ(&registry.get<Counter>(), counter.get());
}

TEST(StateRegistryDeathTest, MissingTypeIsFatalAndNamesTheType) {
  StateRegistry registry;
  registry.manage(std::make_shared<Counter>());
  // The death message must contain the missing type's name, even with another type registered.
  EXPECT_DEATH(registry.get<NeverRegistered>(), "NeverRegistered");
}

}  // namespace
}  // namespace shell::framework
