SELECT 
  a.x
FROM 
  t1 a, 
  t2 b, 
  t3 c, 
  t4 d