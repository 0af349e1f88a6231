// Water: two scrolling copies of a bump map ripple the background, lit by a half vector and
// tinted; the mask's alpha says where.
texture BumpMap;
float4 BampTrans = {1.0, 0.0, 0.0, 1.0};  // 2 x 2, row by row
float3 P1;
float3 P2 = {1.0, 0.0, 1.0};
float  Time;
float2 Direction1 = {1.0, 0.0};
float2 Direction2 = {0.0, 1.0};
float  Shadows = 0.5;
float3 Vhalf = {0.0, 0.447, 0.894};
float3 Color = {1.0, 1.0, 1.0};
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Bump { Texture = BumpMap; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; }
sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Water {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    vec2 p = uv * Scale;
    vec2 b = (texture(Bump, p + Direction1 * Time).xy + texture(Bump, p * 1.7 + Direction2 * Time).xy) - 1.0;
    vec2 d = vec2(dot(b, BampTrans.xy), dot(b, BampTrans.zw));
    // P1 and P2 describe the water plane: depth grows towards the bottom of the picture.
    float depth = clamp(dot(vec3(uv, 1.0), P1) + P2.y, 0.0, 1.0);
    vec3 n = normalize(vec3(d, 1.0));
    float highlight = pow(max(dot(n, normalize(Vhalf)), 0.0), 48.0);
    vec3 scene = texture(Picture, uv + d * 0.03 * (1.0 - 0.5 * depth)).rgb;
    vec3 colour = scene * (1.0 - Shadows * (1.0 - n.z)) * Color + highlight;
    return vec4(colour, texture(Where, uv).a);
  }
}

technique Main   { pass { PixelShader = Water; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Water; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
