// Background copy: the background again, moved by "offset" (picture units); the mirrored
// addressing makes a whole-picture shift a mirror image, such as a reflection.
float2 offset;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Copy {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec4 m = texture(Where, uv);
    return vec4(texture(Picture, uv - offset).rgb, m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Copy; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Copy; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
