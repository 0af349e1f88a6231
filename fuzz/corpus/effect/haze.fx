// Heat haze of the flame layer: the finished frame, displaced by a scrolling bump map.
float  stenght = 0.0025;
float2 Offset;
float2 bump_scale = {0.208, 0.208};
texture SceneTex;
texture Bumpmap;

sampler Scene { Texture = SceneTex; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }
sampler Bump  { Texture = Bumpmap;  MinFilter = Linear; MagFilter = Linear; AddressU = Wrap;  AddressV = Wrap; }

pixelshader Distort {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec2 bump = texture(Bump, uv * bump_scale + Offset).xy * 2.0 - 1.0;
    return vec4(texture(Scene, uv + bump * stenght * 16.0).rgb, 1.0);
  }
}

technique BumpmapDistortLow2 {
  pass P0 { PixelShader = Distort; VertexShader = null; AlphaBlendEnable = false; CullMode = None; }
}
