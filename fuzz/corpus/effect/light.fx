// Light: a warm light over the background where the mask allows. The multiplier (0 when the
// light is off) brightens and warms the picture and adds a soft glow around its bright
// parts.
float  multiplier = 0.4;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Light {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec3 scene = texture(Picture, uv).rgb;
    // The glow: the bright parts of a ring of samples around the pixel, kept round on any
    // aspect by Scale.
    vec2 r = 0.02 / Scale;
    vec3 glow = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
      float a = float(i) * 0.7853982;
      vec3 s = texture(Picture, uv + vec2(cos(a), sin(a)) * r).rgb;
      glow += max(s - 0.55, 0.0);
    }
    glow /= 8.0;
    const vec3 warm = vec3(1.0, 0.86, 0.62);
    vec3 colour = scene * (1.0 + multiplier * warm) + (glow * 1.5 + 0.06) * multiplier * warm;
    vec4 m = texture(Where, uv);
    return vec4(clamp(colour, 0.0, 1.0), m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Light; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Light; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
