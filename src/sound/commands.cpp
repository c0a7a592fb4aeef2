#include "sound/commands.hpp"

#include "sound/chime_player.hpp"

namespace tovalo::sound {

void add_chime_command(CommandBodies& bodies, std::shared_ptr<platform::SoundOutput> output) {
  if (!output) return;  // a desktop without one: the command stays unknown
  auto player = std::make_shared<ChimePlayer>(std::move(output));
  bodies.add("play_chime", {},
             [player](framework::App&, const CommandArgs&) -> framework::Result<Json> {
               player->ring();
               return nullptr;
             });
}

}  // namespace tovalo::sound
