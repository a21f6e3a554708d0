SELECT 
  [o;DELETE_FROM_u;--].x
FROM 
  t [o;DELETE_FROM_u;--]