#pragma once
// The bots' templates: "Ai/Bot_pvp", the humanoid bot with its pistol, rifle
// and shotgun. The brains that drive it come with their modes.
namespace engine {
class SceneObject;
}

namespace content {

inline constexpr const char* kPvpBotTemplatePath = "Ai/Bot_pvp";

// On the bots' layer: a network object with the host's transform sync
// (interpolated on clients), the navigation agent, AiBase and AiWeapons, a
// kinematic capsule up to the shoulders and the humanoid figure (its head box
// tagged "Head"), a damage receiver, the chest as its AiTarget, an audio
// source, the tracer and muzzle flash, and one hand model per weapon.
void BuildPvpBot(engine::SceneObject& root);

// Registers the templates.
void InstallBots();

}  // namespace content
