// The generator's solid models: the player's fighter (a height field rolled about its long axis for
// the banking cells) and the saucer (ellipsoids seen from slightly above), and the explosions.
#pragma once

#include "canvas.h"

namespace korvo::assetgen {

// The fighter rolled by `bankDegrees` (negative: left wing down), drawn into a w x h canvas with
// its centre line at x = cx and its model origin at y = cy, `scale` pixels per model unit. The
// model's nose is 46 units ahead of the origin and the engine nozzles end 40 units behind it.
// Exhaust flames of `flameLength` units (0: none) are drawn behind the engines.
Canvas RenderShip(float bankDegrees, float scale, int w, int h, float cx, float cy, float flameLength,
                  uint32_t flameSeed);

// One 200 x 120 saucer cell carrying `number`, with its lights in animation step `frame` (0..5).
Canvas RenderSaucer(int number, int frame);

// One 100 x 100 explosion cell: `sheet` 0 is the fireball, 1 the shock wave that follows; `frame`
// 0..11.
Canvas RenderExplosion(int sheet, int frame);

// A large decorative planet with rings and atmosphere (title and intro art), radius r.
void DrawPlanet(Canvas& c, float cx, float cy, float r, uint32_t seed);

}  // namespace korvo::assetgen
