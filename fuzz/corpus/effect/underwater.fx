// Underwater: the background wobbles in both directions at once, as seen through moving
// water; "frequency" is already in waves across and down the picture.
float2 frequency = {13.2, 9.9};
float  amplitude = 0.00625;
float  time;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Underwater {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec2 p = uv * frequency * 6.2831853;
    float t = time * 6.2831853;
    vec2 wobble = amplitude * vec2(sin(p.y + t) + 0.5 * sin(p.x * 0.7 - t * 1.3),
                                   cos(p.x + t * 0.9) + 0.5 * cos(p.y * 0.8 + t * 1.1));
    vec4 m = texture(Where, uv);
    return vec4(texture(Picture, uv + wobble).rgb, m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Underwater; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Underwater; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
