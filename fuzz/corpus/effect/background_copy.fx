// Background copy: the background again, moved by "offset" (picture units). An offset of a
// whole picture or more (the layer's shift) mirrors the copy about the anchor instead, which
// makes a reflection: the anchor on the horizon, shifted down, mirrors the sky into the
// water. Past the picture's edges the copy is mirrored back in.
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
    vec2 s = uv - offset;
    if (offset.x >= 1.0) s.x = 2.0 * (offset.x - 1.0) - uv.x;
    if (offset.y >= 1.0) s.y = 2.0 * (offset.y - 1.0) - uv.y;
    return vec4(texture(Picture, s).rgb, m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Copy; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Copy; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
