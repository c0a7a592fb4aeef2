#include "app/app_main.hpp"
#include "framework/single_instance.hpp"

int main(int argc, char** argv) {
  // The arguments select nothing here; a second start hands them to the running copy, where
  // "--open" and "--chatgpt" act as the two shortcuts.
  framework::set_process_arguments(argc, argv);
  tovalo::app_main();
}
