// Pattern brush: a tiled pattern, turned and scaled by coord_transf, laid over the background
// by the pattern's own alpha and the mask.
texture Pattern;
float2 scale = {1.0, 1.0};
float2 offset;
float4 coord_transf = {1.0, 0.0, 0.0, 1.0};  // 2 x 2, row by row
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Tile { Texture = Pattern; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; }
sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Brush {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec2 p = uv * Scale / scale;
    p = vec2(dot(p, coord_transf.xz), dot(p, coord_transf.yw)) + offset;
    vec4 tile = texture(Tile, p);
    vec3 colour = mix(texture(Picture, uv).rgb, tile.rgb, tile.a);
    return vec4(colour, texture(Where, uv).a);
  }
}

technique Main   { pass { PixelShader = Brush; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Brush; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
