// Dear ImGui's draw lists on an SDL_Renderer, as triangles through
// SDL_RenderGeometryRaw: no OpenGL, so the same code draws on a software
// renderer under SDL's dummy driver, under Xvfb and on a desktop.
//
//   SDL_Texture* font = CreateImGuiFontTexture(renderer);   after ImGui::CreateContext
//   ImGui::Render(); DrawImGui(renderer, ImGui::GetDrawData());
//   DestroyImGuiFontTexture(font);
#pragma once

struct SDL_Renderer;
struct SDL_Texture;
struct ImDrawData;

// The font atlas as a texture, set as the atlas's texture id; null when
// the renderer could not make it.
SDL_Texture* CreateImGuiFontTexture(SDL_Renderer* renderer);
void DestroyImGuiFontTexture(SDL_Texture* font);

void DrawImGui(SDL_Renderer* renderer, const ImDrawData* data);
