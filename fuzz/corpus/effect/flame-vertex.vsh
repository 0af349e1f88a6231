vs.1.1
dcl_position0 v0
dcl_texcoord0 v7
m4x4 oPos, v0, c4
mov oT0, v7
mov r0, c24.x
mul r1, r0, c11
frc r1.xy, r1
mad oT1, v7, c14.xyxy, r1.xyxy
mul r1, r0, c12
frc r1.xy, r1
mad oT2, v7, c15.xyxy, r1.xyxy
mul r1, r0, c13
frc r1.xy, r1
mad oT3, v7, c16.xyxy, r1.xyxy
