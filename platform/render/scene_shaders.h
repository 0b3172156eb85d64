/*
 * Holds the GLSL text for the stages that turn meshes and full-screen triangles into a finished
 * picture. The depth pair produces the depth values that the lit pair compares against through
 * uShadowMap. The sky, compose, bright and blur fragments take the vUv that the full-screen vertex
 * stage emits. Bright and blur prepare a glow image that compose can add to the scene. Stages are
 * joined by matching in and out names, and uniforms are found by name at run time, so a rename
 * must be made on both sides.
 */
#pragma once
// GLSL 330 core sources of the scene renderer.
namespace engine::render::shaders {

// The world position is computed once and feeds lighting, fog, the shadow lookup and the clip
// position, so these agree. The normal takes its own matrix because uneven scaling in uModel would
// tilt it off the surface. uTexST scales by xy, then offsets by zw: uv (0.5, 0.5) with (2, 2,
// 0.25, 0) becomes (1.25, 1).
inline constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform mat4 uShadowMatrix;
uniform vec4 uTexST;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
out vec4 vShadow;
void main() {
  vec4 w = uModel * vec4(aPosition, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMatrix * aNormal;
  vColor = aColor;
  vUv = aUv * uTexST.xy + uTexST.zw;
  vShadow = uShadowMatrix * w;
  gl_Position = uViewProj * w;
}
)";

// uSunDir must be unit length and point towards the sun, since it is used without normalizing;
// uPointCount must not exceed the array size of 8. Points outside the shadow map count as lit.
// Mode 1 takes one comparison, other nonzero modes average 16, and a result of 0.25 at strength
// 0.8 leaves 0.4 of the sun. Point light fades with the square of the remaining range: distance 5
// of 10 gives 0.25. Linear fog from 10 to 50 keeps 0.75 of the colour at distance 20. Back faces
// flip the normal so both sides are lit.
inline constexpr const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
in vec4 vShadow;
out vec4 fragColor;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform int uLit;
uniform float uGloss;
uniform float uEmission;
uniform vec3 uCameraPos;
uniform vec3 uAmbient;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform int uShadowMode;
uniform int uReceiveShadows;
uniform float uShadowStrength;
uniform float uShadowTexel;
uniform sampler2DShadow uShadowMap;
uniform int uPointCount;
uniform vec4 uPointPosRange[8];
uniform vec3 uPointColor[8];
uniform int uFogMode;
uniform vec3 uFogParams;
uniform vec3 uFogColor;

float Shadow() {
  if (uShadowMode == 0 || uReceiveShadows == 0) return 1.0;
  vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float bias = 0.002;
  float s = 0.0;
  if (uShadowMode == 1) {
    s = texture(uShadowMap, vec3(p.xy, p.z - bias));
  } else {
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y)
        s += texture(uShadowMap, vec3(p.xy + (vec2(x, y) - 1.5) * uShadowTexel * 1.5, p.z - bias));
    s /= 16.0;
  }
  return mix(1.0, s, uShadowStrength);
}

vec3 Fog(vec3 c) {
  if (uFogMode == 0) return c;
  float d = length(vWorld - uCameraPos);
  float f;
  if (uFogMode == 1) {
    f = (uFogParams.z - d) / max(uFogParams.z - uFogParams.y, 1e-4);
  } else if (uFogMode == 2) {
    f = exp(-uFogParams.x * d);
  } else {
    float k = uFogParams.x * d;
    f = exp(-k * k);
  }
  return mix(uFogColor, c, clamp(f, 0.0, 1.0));
}

void main() {
  vec4 base = texture(uTexture, vUv) * uColor * vColor;
  vec3 c = base.rgb;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(uCameraPos - vWorld);
    vec3 light = uAmbient;
    float ndl = max(dot(n, uSunDir), 0.0);
    vec3 h = normalize(uSunDir + v);
    float spec = ndl > 0.0 ? pow(max(dot(n, h), 0.0), mix(8.0, 128.0, uGloss)) * uGloss : 0.0;
    light += uSunColor * (ndl + spec) * Shadow();
    for (int i = 0; i < uPointCount; ++i) {
      vec3 d = uPointPosRange[i].xyz - vWorld;
      float dist = length(d);
      float att = clamp(1.0 - dist / uPointPosRange[i].w, 0.0, 1.0);
      light += uPointColor[i] * max(dot(n, d / max(dist, 1e-4)), 0.0) * att * att;
    }
    c = base.rgb * mix(light, vec3(1.0), uEmission);
  }
  fragColor = vec4(Fog(c), base.a);
}
)";

// Reads position alone, at location 0 as in the lit stage, so the same mesh layout serves both.
// Here uViewProj has to be the light's matrix when the result is used as a shadow map.
inline constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * uModel * vec4(aPosition, 1.0); }
)";

// Empty because the fixed depth test writes the depth by itself and no colour output is needed.
inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// A triangle covering the screen, from gl_VertexID alone.
inline constexpr const char* kFullScreenVertex = R"(#version 330 core
uniform float uDepth;
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, uDepth, 1.0);
}
)";

// Unprojects the pixel at the near and far planes and takes the difference as view direction, so
// no camera position is needed. A panorama maps that direction to longitude and latitude, with
// straight ahead on +z at u 0.5. Otherwise the square root makes the gradient leave the horizon
// quickly: a dir.y of 0.25 is already halfway to uSky.
inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform mat4 uInverseViewProj;
uniform vec3 uSky;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform float uExposure;
uniform int uPanorama;
uniform sampler2D uTexture;
void main() {
  vec4 a = uInverseViewProj * vec4(vUv * 2.0 - 1.0, -1.0, 1.0);
  vec4 b = uInverseViewProj * vec4(vUv * 2.0 - 1.0, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  vec3 c;
  if (uPanorama == 1) {
    vec2 uv = vec2(atan(dir.x, dir.z) / 6.2831853 + 0.5, asin(clamp(dir.y, -1.0, 1.0)) / 3.1415927 + 0.5);
    c = texture(uTexture, uv).rgb;
  } else if (dir.y >= 0.0) {
    c = mix(uHorizon, uSky, pow(dir.y, 0.5));
  } else {
    c = mix(uHorizon, uGround, pow(-dir.y, 0.5));
  }
  fragColor = vec4(c * uExposure, 1.0);
}
)";

// Fxaa estimates the edge direction from the brightness of four diagonal neighbours and blurs
// along it, by at most 8 texels. The wider blend b is dropped for a when its brightness leaves the
// neighbourhood's range, which means it reached across another edge. Bloom is added after
// smoothing, then saturation is applied: -100 gives grey, 0 changes nothing. Clamping comes last
// so the sum can exceed 1 until then.
inline constexpr const char* kComposeFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uScene;
uniform sampler2D uBloom;
uniform vec2 uTexel;
uniform int uFxaa;
uniform float uSaturation;
uniform float uBloomIntensity;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);

vec3 Fxaa(vec2 uv) {
  vec3 nw = texture(uScene, uv + vec2(-1.0, -1.0) * uTexel).rgb;
  vec3 ne = texture(uScene, uv + vec2(1.0, -1.0) * uTexel).rgb;
  vec3 sw = texture(uScene, uv + vec2(-1.0, 1.0) * uTexel).rgb;
  vec3 se = texture(uScene, uv + vec2(1.0, 1.0) * uTexel).rgb;
  vec3 m = texture(uScene, uv).rgb;
  float lNw = dot(nw, kLuma), lNe = dot(ne, kLuma), lSw = dot(sw, kLuma), lSe = dot(se, kLuma), lM = dot(m, kLuma);
  float lMin = min(lM, min(min(lNw, lNe), min(lSw, lSe)));
  float lMax = max(lM, max(max(lNw, lNe), max(lSw, lSe)));
  vec2 dir = vec2(-((lNw + lNe) - (lSw + lSe)), (lNw + lSw) - (lNe + lSe));
  float reduce = max((lNw + lNe + lSw + lSe) * (0.25 / 8.0), 1.0 / 128.0);
  float rcp = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcp, vec2(-8.0), vec2(8.0)) * uTexel;
  vec3 a = 0.5 * (texture(uScene, uv + dir * (1.0 / 3.0 - 0.5)).rgb + texture(uScene, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = a * 0.5 + 0.25 * (texture(uScene, uv - dir * 0.5).rgb + texture(uScene, uv + dir * 0.5).rgb);
  float lB = dot(b, kLuma);
  return (lB < lMin || lB > lMax) ? a : b;
}

void main() {
  vec3 c = uFxaa == 1 ? Fxaa(vUv) : texture(uScene, vUv).rgb;
  if (uBloomIntensity > 0.0) c += texture(uBloom, vUv).rgb * uBloomIntensity;
  float l = dot(c, kLuma);
  c = mix(vec3(l), c, 1.0 + uSaturation / 100.0);
  fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Scales the whole colour by the excess of its largest channel, which keeps the hue. With
// threshold 0.8, (1, 0.5, 0) becomes (0.2, 0.1, 0). The 1e-4 floor avoids dividing by zero on
// black.
inline constexpr const char* kBrightFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uScene;
uniform float uThreshold;
void main() {
  vec3 c = texture(uScene, vUv).rgb;
  float l = max(c.r, max(c.g, c.b));
  fragColor = vec4(c * max(l - uThreshold, 0.0) / max(l, 1e-4), 1.0);
}
)";

// Blurs along uStep only, so a round blur takes two passes, one per axis. The centre weight plus
// twice the other four is about 1, which keeps overall brightness unchanged.
inline constexpr const char* kBlurFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uStep;
void main() {
  const float w[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
  vec3 c = texture(uSource, vUv).rgb * w[0];
  for (int i = 1; i < 5; ++i) {
    c += texture(uSource, vUv + uStep * float(i)).rgb * w[i];
    c += texture(uSource, vUv - uStep * float(i)).rgb * w[i];
  }
  fragColor = vec4(c, 1.0);
}
)";

}  // namespace engine::render::shaders
