// Pattern brush: the pattern tiled over the picture. coord_transf turns picture coordinates
// (0..1) into tile coordinates; "scale" (the tile's width over its height) keeps the turn
// square, and "offset" moves the tiles. The tile is laid over the background by its own
// alpha and the mask.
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
    // diag(scale) × coord_transf × diag(1 / scale): the turn happens in square units.
    vec2 q = uv * scale;
    q = vec2(q.x * coord_transf.x + q.y * coord_transf.z, q.x * coord_transf.y + q.y * coord_transf.w);
    vec2 p = q / scale + offset;
    vec4 tile = texture(Tile, p);
    vec4 m = texture(Where, uv);
    vec3 colour = mix(texture(Picture, uv).rgb, tile.rgb, tile.a);
    return vec4(colour, m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Brush; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Brush; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
