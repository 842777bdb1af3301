/*
 * Draws one frame of Dear ImGui's output with SDL's renderer. The font texture is made first and
 * its pointer stored in the atlas as the texture id; draw commands for text carry that id, and
 * DrawImGui casts it back to the texture to draw with. So the texture must live as long as
 * anything is drawn, and an ImGui context must exist both when it is made and when it is
 * destroyed.
 */
#include "imguidraw.h"

#include <SDL.h>
#include <imgui.h>

#include <cstddef>

SDL_Texture* CreateImGuiFontTexture(SDL_Renderer* renderer) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The atlas owns these pixels, so they are not freed here. At four bytes a pixel, an atlas 512
    // wide has rows of 2048 bytes.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    SDL_Texture* font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (font == nullptr) return nullptr;
    SDL_UpdateTexture(font, nullptr, pixels, w * 4);
    SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
    // Glyphs are drawn at their own size: nearest keeps them sharp.
    SDL_SetTextureScaleMode(font, SDL_ScaleModeNearest);
    io.Fonts->SetTexID(static_cast<ImTextureID>(font));
    return font;
}

void DestroyImGuiFontTexture(SDL_Texture* font) {
    if (font == nullptr) return;
    // Clearing the id first leaves the atlas no pointer to a destroyed texture.
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    SDL_DestroyTexture(font);
}

void DrawImGui(SDL_Renderer* renderer, const ImDrawData* data) {
    if (data == nullptr || data->DisplaySize.x <= 0.0f || data->DisplaySize.y <= 0.0f) return;
    SDL_Rect oldClip;
    // The flag is kept beside the rectangle because clipping that was off is restored by passing
    // null, not a rectangle.
    const bool hadClip = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
    SDL_RenderGetClipRect(renderer, &oldClip);
    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                // ImDrawCallback_ResetRenderState is a marker value, not a function, so it must
                // never be called.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            // ClipRect holds left, top, right and bottom, while SDL wants a size: x from 10 to 110
            // becomes a width of 100.
            const ImVec2 lo(cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y);
            const ImVec2 hi(cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y);
            if (hi.x <= lo.x || hi.y <= lo.y) continue;
            const SDL_Rect clip{static_cast<int>(lo.x), static_cast<int>(lo.y), static_cast<int>(hi.x - lo.x),
                                static_cast<int>(hi.y - lo.y)};
            SDL_RenderSetClipRect(renderer, &clip);
            // The command's indices count from VtxOffset, so the vertices passed start there and
            // their number shrinks by as much.
            const ImDrawVert* v = vertices + cmd.VtxOffset;
            // ImDrawVert's colour is bytes R, G, B, A in memory, as SDL_Color.
            static_assert(sizeof(ImU32) == sizeof(SDL_Color), "a vertex colour is four bytes");
            SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()),
                                  reinterpret_cast<const float*>(reinterpret_cast<const char*>(v) + offsetof(ImDrawVert, pos)),
                                  sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(reinterpret_cast<const char*>(v) + offsetof(ImDrawVert, col)),
                                  sizeof(ImDrawVert),
                                  reinterpret_cast<const float*>(reinterpret_cast<const char*>(v) + offsetof(ImDrawVert, uv)),
                                  sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                                  indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    SDL_RenderSetClipRect(renderer, hadClip ? &oldClip : nullptr);
}
