// Underwater: the background wobbles in two directions at once.
float2 frequency = {10.0, 10.0};
float  amplitude = 0.01;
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
    vec2 wobble = amplitude * vec2(sin(p.y + time * 6.2831853), cos(p.x + time * 5.0));
    return vec4(texture(Picture, uv + wobble).rgb, texture(Where, uv).a);
  }
}

technique Main   { pass { PixelShader = Underwater; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Underwater; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
