// Waves: the background pushed along direction_n by a sine wave whose crests run against
// "direction" (that is, along the wave's own travel direction); "frequency" is the wave
// number in radians per unit of the square "Scale" space (the picture height at scale 1).
float2 direction = {-1.0, 0.0};
float2 direction_n = {0.0, 1.0};
float  frequency = 38.46;
float  amplitude = 0.0125;
float  time;
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Waves {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    float phase = dot(uv * Scale, direction) * frequency + time * 3.0;
    // Push in picture units, kept square on any aspect.
    vec2 push = direction_n * amplitude * sin(phase) / Scale * Scale.y;
    vec4 m = texture(Where, uv);
    return vec4(texture(Picture, uv + push).rgb, m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Waves; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Waves; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
