#pragma once
// The bots' templates: "Ai/Bot_pvp", the humanoid bot with its pistol, rifle
// and shotgun, and the Deathmatch brain that drives it; the cover walls and
// "Ai/link", the plain object a link through a wall rides on.
namespace engine {
class SceneObject;
}

namespace content {

inline constexpr const char* kPvpBotTemplatePath = "Ai/Bot_pvp";

// The body without a brain, for drivers of their own (tests, benchmarks).
inline constexpr const char* kBotBodyTemplatePath = "Ai/Bot_body";

// On the bots' layer: a network object with the host's transform sync
// (interpolated on clients), the navigation agent, AiBase and AiWeapons, a
// kinematic capsule up to the shoulders and the humanoid figure (its head box
// tagged "Head"), a damage receiver, the chest as its AiTarget, an audio
// source, the tracer and muzzle flash, and one hand model per weapon.
void BuildBotBody(engine::SceneObject& root);
// The body with the Deathmatch brain, its hit sound and blood.
void BuildPvpBot(engine::SceneObject& root);

// A cover wall: for a block ("Ai/AiWall") its ends on local x at -0.5 and
// 0.5 at the object's height, crossed along local z; for a converted model
// ("Ai/AiWallForModel", scaled to the marker box) its ends at local
// (0, -0.5, -0.5) and (0, -0.5, 0.5), the box's floor, crossed along local x.
void BuildAiWall(engine::SceneObject& root, bool forModel);

// Registers the templates.
void InstallBots();

}  // namespace content
