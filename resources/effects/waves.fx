// Waves: the background shifted along a travelling sine wave.
float2 direction = {1.0, 0.0};
float2 direction_n = {0.0, 1.0};
float  frequency = 0.05;
float  amplitude = 0.01;
float  time;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Waves {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    float phase = dot(uv * Scale, direction) * frequency * 100.0 - time * 6.2831853;
    vec2 shifted = uv + direction_n * amplitude * sin(phase);
    return vec4(texture(Picture, shifted).rgb, texture(Where, uv).a);
  }
}

technique Main   { pass { PixelShader = Waves; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Waves; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
