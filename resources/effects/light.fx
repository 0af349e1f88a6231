// Light: the background brightened by a multiplier where the mask allows.
float  multiplier = 1.5;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Light {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    return vec4(clamp(texture(Picture, uv).rgb * multiplier, 0.0, 1.0), texture(Where, uv).a);
  }
}

technique Main   { pass { PixelShader = Light; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Light; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
